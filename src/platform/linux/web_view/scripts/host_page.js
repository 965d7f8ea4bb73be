;(function () {
  // The DevTools bindings this layer talks through; hidden from the page before it runs.
  const pageBinding = window['__NUVRO_PAGE_BINDING__']
  const layerBinding = window['__NUVRO_LAYER_BINDING__']
  delete window['__NUVRO_PAGE_BINDING__']
  delete window['__NUVRO_LAYER_BINDING__']
  if (typeof pageBinding !== 'function' || typeof layerBinding !== 'function') return

  const dragAndDrop = __TEMPLATE_drag_and_drop__
  const zoomHotkeys = __TEMPLATE_zoom_hotkeys__
  const isTop = window === window.top
  const report = (event) => layerBinding(JSON.stringify(event))

  // window.chrome.webview.postMessage as the WebView2 runtime offers it: text goes to the host
  // as text; any other value as JSON, which the host does not take as a text message.
  const webview = Object.freeze({
    postMessage(message) {
      pageBinding(typeof message === 'string' ? 's' + message : 'j' + JSON.stringify(message))
    }
  })
  if (typeof window.chrome !== 'object' || window.chrome === null) {
    Object.defineProperty(window, 'chrome', { value: {}, writable: true, configurable: true })
  }
  Object.defineProperty(window.chrome, 'webview', { value: webview })

  // New browsing contexts never open: window.open gives no window, and links and forms that
  // target one are stopped. The host is told of each request.
  const requestWindow = (url) => report({ type: 'new-window', url: String(url ?? '') })
  Object.defineProperty(window, 'open', {
    value: function open(url) {
      requestWindow(url)
      return null
    },
    writable: true,
    configurable: true
  })
  const opensNewContext = (target) => {
    const name = (target || '').toLowerCase()
    return name !== '' && name !== '_self' && name !== '_parent' && name !== '_top'
  }
  const baseTarget = () => {
    const base = document.querySelector('base[target]')
    return base ? base.getAttribute('target') : ''
  }
  const linkOf = (event) =>
    event.composedPath().find((node) => node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement)
  const stopNewWindowLink = (event) => {
    const link = linkOf(event)
    if (!link || !link.href) return
    const target = link.hasAttribute('target') ? link.getAttribute('target') : baseTarget()
    const modified = event.ctrlKey || event.shiftKey || event.metaKey || event.button === 1
    if (opensNewContext(target) || modified) {
      event.preventDefault()
      requestWindow(link.href)
    }
  }
  window.addEventListener('click', stopNewWindowLink, true)
  window.addEventListener('auxclick', stopNewWindowLink, true)
  window.addEventListener(
    'submit',
    (event) => {
      const form = event.target
      const submitter = event.submitter
      const target =
        submitter && submitter.hasAttribute('formtarget') ? submitter.getAttribute('formtarget')
        : form.hasAttribute('target') ? form.getAttribute('target')
        : baseTarget()
      if (opensNewContext(target)) {
        event.preventDefault()
        requestWindow(form.action)
      }
    },
    true
  )

  // A page that closes its window only closes its web view; the window stays.
  if (isTop) {
    Object.defineProperty(window, 'close', {
      value: function close() {
        report({ type: 'close' })
      },
      writable: true,
      configurable: true
    })
    window.addEventListener('resize', () =>
      report({ type: 'resize', width: innerWidth, height: innerHeight, scale: devicePixelRatio })
    )
    window.addEventListener('focus', () => report({ type: 'focus' }))
    window.addEventListener('blur', () => report({ type: 'blur' }))
    const dark = matchMedia('(prefers-color-scheme: dark)')
    dark.addEventListener('change', () => report({ type: 'theme', theme: dark.matches ? 'dark' : 'light' }))
    const watchScale = () => {
      const query = matchMedia(`(resolution: ${devicePixelRatio}dppx)`)
      query.addEventListener('change', () => {
        report({ type: 'scale', scale: devicePixelRatio, width: innerWidth, height: innerHeight })
        watchScale()
      }, { once: true })
    }
    watchScale()
  }

  // Files dragged in from other programs never reach the page as drag events and are never
  // opened by the browser; the host gets their paths.
  if (dragAndDrop) {
    let held = []
    let inside = false
    const hasFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files')
    const position = (event) => ({
      x: Math.round(event.clientX * devicePixelRatio),
      y: Math.round(event.clientY * devicePixelRatio)
    })
    const swallow = (event) => {
      event.preventDefault()
      event.stopImmediatePropagation()
    }
    Object.defineProperty(window, '__NUVRO_DROPPED_FILES__', { value: (index) => held[index] })
    window.addEventListener(
      'dragenter',
      (event) => {
        if (!hasFiles(event)) return
        swallow(event)
        if (!inside && isTop) report({ type: 'drag-enter', ...position(event) })
        inside = true
      },
      true
    )
    window.addEventListener(
      'dragover',
      (event) => {
        if (!hasFiles(event)) return
        swallow(event)
        event.dataTransfer.dropEffect = 'copy'
        if (isTop) report({ type: 'drag-over', ...position(event) })
      },
      true
    )
    window.addEventListener(
      'dragleave',
      (event) => {
        if (!hasFiles(event)) return
        swallow(event)
        const left = event.clientX <= 0 || event.clientY <= 0 || event.clientX >= innerWidth || event.clientY >= innerHeight
        if (left && inside) {
          inside = false
          if (isTop) report({ type: 'drag-leave' })
        }
      },
      true
    )
    window.addEventListener(
      'drop',
      (event) => {
        if (!hasFiles(event)) return
        swallow(event)
        inside = false
        held = Array.from(event.dataTransfer.files)
        if (isTop) report({ type: 'drop', count: held.length, ...position(event) })
      },
      true
    )
  }

  // Keyboard and wheel zoom stay off unless the window asks for them; developer tools are off.
  window.addEventListener(
    'keydown',
    (event) => {
      const control = event.ctrlKey || event.metaKey
      const zoomKey = control && ['+', '-', '=', '_', '0'].includes(event.key)
      const devtoolsKey =
        event.key === 'F12' || (control && event.shiftKey && ['I', 'J', 'C', 'i', 'j', 'c'].includes(event.key))
      if ((zoomKey && !zoomHotkeys) || devtoolsKey) event.preventDefault()
    },
    true
  )
  if (!zoomHotkeys) {
    window.addEventListener(
      'wheel',
      (event) => {
        if (event.ctrlKey) event.preventDefault()
      },
      { capture: true, passive: false }
    )
  }
})()
