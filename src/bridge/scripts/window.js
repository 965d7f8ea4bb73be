const osName = __TEMPLATE_os_name__
const dragRegionAttribute = 'data-bexil-drag-region'
const clickableTags = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']
const clickableRoles = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']

function isClickable(element) {
  if (clickableTags.includes(element.tagName)) return true
  if (element.hasAttribute('contenteditable') && element.getAttribute('contenteditable') !== 'false') return true
  if (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') return true
  return clickableRoles.includes(element.getAttribute('role'))
}

// Walks the composed path from the target outward (across shadow roots).
function isDragRegion(event) {
  const path = event.composedPath()
  const target = path[0]
  for (const element of path) {
    if (!(element instanceof HTMLElement)) continue
    const value = element.getAttribute(dragRegionAttribute)
    if (value === null) {
      if (isClickable(element)) return false
      continue
    }
    if (value === 'false') return false
    if (value === 'deep') return true
    if (value === '' || value === 'true') return element === target
  }
  return false
}

let doubleClickX = null
let doubleClickY = null

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !isDragRegion(event)) return
  if (osName === 'macos' && event.detail === 2) {
    doubleClickX = event.clientX
    doubleClickY = event.clientY
    return
  }
  event.preventDefault()
  event.stopImmediatePropagation()
  const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging'
  window.__BEXIL_INTERNALS__.invoke('plugin:window|' + command)
})

if (osName === 'macos') {
  document.addEventListener('mouseup', (event) => {
    if (
      event.button === 0 &&
      event.detail === 2 &&
      event.clientX === doubleClickX &&
      event.clientY === doubleClickY &&
      isDragRegion(event)
    ) {
      window.__BEXIL_INTERNALS__.invoke('plugin:window|internal_toggle_maximize')
    }
  })
}
