;(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
  const invokeKey = __TEMPLATE_invoke_key__
  let customProtocolIpcFailed = false
  const canUseCustomProtocol = osName !== 'android'

  function readResponse(response, callback, error) {
    const callbackId = response.headers.get('Bexil-Response') === 'ok' ? callback : error
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0]
    const body =
      contentType === 'application/json' ? response.json()
      : contentType === 'text/plain' ? response.text()
      : response.arrayBuffer()
    return body.then((data) => [callbackId, data])
  }

  // Requests in flight at once, at most: tens of thousands of intercepted requests in flight make
  // the browser fail the document's other requests. The rest wait here, in order.
  const mostInFlight = 1000
  let inFlight = 0
  let waiting = []
  let next = 0
  function requestEnded() {
    inFlight--
    // As many of those waiting go as may be in flight; all of them once the scheme has failed,
    // since they then go as messages.
    while (next < waiting.length && (customProtocolIpcFailed || inFlight < mostInFlight)) sendIpcMessage(waiting[next++])
    if (next === waiting.length) {
      waiting = []
      next = 0
    }
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message
    if (!customProtocolIpcFailed && (canUseCustomProtocol || cmd === fetchChannelDataCommand)) {
      if (inFlight >= mostInFlight) return waiting.push(message)
      inFlight++
      const { contentType, data } = processIpcMessage(payload)
      const headers = new Headers((options && options.headers) || {})
      headers.set('Content-Type', contentType)
      headers.set('Bexil-Callback', callback)
      headers.set('Bexil-Error', error)
      headers.set('Bexil-Invoke-Key', invokeKey)
      fetch(window.__BEXIL_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
        method: 'POST',
        body: data,
        headers
      })
        .then((response) => readResponse(response, callback, error))
        .then(
          ([callbackId, data]) => {
            requestEnded()
            window.__BEXIL_INTERNALS__.runCallback(callbackId, data)
          },
          (failure) => {
            console.warn('IPC custom protocol failed, Bexil will now use the postMessage interface instead', failure)
            customProtocolIpcFailed = true
            sendIpcMessage(message)
            requestEnded()
          }
        )
    } else {
      const { data } = processIpcMessage({
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
        payload,
        __BEXIL_INVOKE_KEY__: invokeKey
      })
      window.ipc.postMessage(data)
    }
  }

  Object.defineProperty(window.__BEXIL_INTERNALS__, 'postMessage', { value: sendIpcMessage })
})()
