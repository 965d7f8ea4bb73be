;(function () {
  function deepFreeze(object) {
    for (const key of Reflect.ownKeys(object)) {
      const value = object[key]
      if (typeof value === 'object' && value !== null) deepFreeze(value)
    }
    return Object.freeze(object)
  }
  Object.defineProperty(window.__BEXIL_INTERNALS__, '__BEXIL_PATTERN__', {
    value: deepFreeze(__TEMPLATE_pattern__)
  })
})()
