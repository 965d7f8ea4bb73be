Object.defineProperty(window, __TEMPLATE_listeners_function_name__, {
  value: (eventData, ids) => {
    const registry = window[__TEMPLATE_listeners_object_name__]
    const listeners = (registry && registry[eventData.event]) || Object.create(null)
    for (const id of ids) {
      const listener = listeners[id]
      if (listener) {
        eventData.id = id
        window.__BEXIL_INTERNALS__.runCallback(listener.handlerId, eventData)
      }
    }
  }
})
