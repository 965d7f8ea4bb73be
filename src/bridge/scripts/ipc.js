;(function () {
  const pattern = window.__BEXIL_INTERNALS__.__BEXIL_PATTERN__.pattern
  const isolationOrigin = __TEMPLATE_isolation_origin__ // eslint-disable-line no-unused-vars
  if (pattern === 'brownfield') {
    Object.defineProperty(window.__BEXIL_INTERNALS__, 'ipc', {
      value: Object.freeze((message) => window.__BEXIL_INTERNALS__.postMessage(message))
    })
  }
})()
