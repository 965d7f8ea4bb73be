function (event, eventId) {
  const own = (object, key) => object != null && Object.prototype.hasOwnProperty.call(object, key)
  const registry = window['__RAW_listeners_object__']
  const table = own(registry, event) ? registry[event] : undefined
  const listener = own(table, eventId) ? table[eventId] : undefined
  if (listener) window.__BEXIL_INTERNALS__.unregisterCallback(listener.handlerId)
}