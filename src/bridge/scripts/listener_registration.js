(function () {
  if (!window[__RAW_listeners_object__]) Object.defineProperty(window, __RAW_listeners_object__, { value: Object.create(null) })
  const registry = window[__RAW_listeners_object__]
  if (!registry[__RAW_event__]) registry[__RAW_event__] = Object.create(null)
  Object.defineProperty(registry[__RAW_event__], __RAW_listener_id__, { value: { target: __RAW_target__, handlerId: __RAW_handler_id__ }, configurable: true, enumerable: true, writable: true })
})()