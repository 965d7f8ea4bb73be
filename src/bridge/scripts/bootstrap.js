;(function () {
  Object.defineProperty(window, 'isBexil', { value: true })
  if (!window.__BEXIL_INTERNALS__) {
    Object.defineProperty(window, '__BEXIL_INTERNALS__', { value: { plugins: {} } })
  }
})()
