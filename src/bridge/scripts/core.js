;(function () {
  const osName = __TEMPLATE_os_name__
  const protocolScheme = __TEMPLATE_protocol_scheme__
  const internals = window.__BEXIL_INTERNALS__
  const callbacks = new Map()

  // Random ids from the page's cryptographic source, drawn a batch at a time: one call of the
  // source serves many ids, each as random as one drawn alone.
  const drawn = new Uint32Array(256)
  let left = 0
  function uid() {
    if (left === 0) {
      window.crypto.getRandomValues(drawn)
      left = drawn.length
    }
    return drawn[--left]
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath)
    return osName === 'windows' || osName === 'android'
      ? `${protocolScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`
  }

  function transformCallback(callback, once) {
    // A random id that no registered callback holds: a repeat would hand one call's answer to
    // another and leave the first unanswered.
    let id = uid()
    while (callbacks.has(id)) id = uid()
    callbacks.set(id, (data) => {
      if (once) unregisterCallback(id)
      return callback && callback(data)
    })
    return id
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id)
    if (callback) {
      callback(data)
    } else {
      console.warn(
        `[BEXIL] Couldn't find callback id ${id}. This can happen when the page is reloaded while the shell is still running an asynchronous operation.`
      )
    }
  }

  // Calls made before the ipc function exists wait in order and run once it does.
  let queued = []
  let waiting = false
  function waitForIpc() {
    if (internals.ipc) {
      const actions = queued
      queued = []
      waiting = false
      for (const action of actions) action()
    } else {
      setTimeout(waitForIpc, 50)
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result)
        unregisterCallback(error)
      }, true)
      const error = transformCallback((failure) => {
        reject(failure)
        unregisterCallback(callback)
      }, true)
      const action = () => internals.ipc({ cmd, callback, error, payload, options })
      if (internals.ipc) {
        action()
      } else {
        queued.push(action)
        if (!waiting) {
          waiting = true
          waitForIpc()
        }
      }
    })
  }

  for (const [name, value] of Object.entries({
    convertFileSrc,
    transformCallback,
    unregisterCallback,
    runCallback,
    callbacks,
    invoke
  })) {
    Object.defineProperty(internals, name, { value })
  }
})()
