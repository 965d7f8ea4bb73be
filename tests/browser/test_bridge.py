"""The page bridge seen from pages of the web application, in real Chromium: the globals, the
routing outcomes, both transports, channels and events. Paths that the program's empty grant set
refuses are driven through the test shell, which grants a "test" command group and the event group."""

import json
import os
import re
import sys
import time
import unittest

from harness import TEST_SHELL, page, wait_until
from test_linux_layer import BrowserTest, WindowTest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine"))
from scheme_cases import check_scheme_case, scheme_cases  # noqa: E402

HELPERS = """<script>
  addEventListener('error', (e) => report('page error', String(e.message)))
  // Drag regions leave their refused calls unhandled on purpose; anything else is a failure.
  addEventListener('unhandledrejection', (e) => {
    const reason = String(e.reason && (e.reason.stack || e.reason))
    if (!reason.includes('not allowed by ACL')) report('page error', reason)
  })
  const B = window.__BEXIL_INTERNALS__
  const settle = async (promise) => {
    try { return { ok: plain(await promise) } } catch (error) { return { err: plain(error) } }
  }
  const plain = (value) => value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value
  const warnings = [], errors = []
  const warn = console.warn.bind(console), error = console.error.bind(console)
  console.warn = (...args) => { warnings.push(args.map(String).join(' ')); warn(...args) }
  console.error = (...args) => { errors.push(args.map(String).join(' ')); error(...args) }
  const ipcRequests = () => performance.getEntriesByType('resource').map((e) => e.name)
    .filter((name) => name.startsWith('http://ipc.localhost/'))
</script>"""


def bridge_page(script, title="Nuvro"):
    return page(HELPERS + f"<script type=module>{script}</script>", title)


class Globals(BrowserTest):
    def test_page_globals(self):
        self.app.routes["/"] = bridge_page("""
          'use strict'
          const result = {}
          try { window.isBexil = false; result.assignThrew = false } catch { result.assignThrew = true }
          result.isBexil = window.isBexil
          result.deleted = Reflect.deleteProperty(window, '__BEXIL_INTERNALS__')
          const described = (object, name) => {
            const d = Object.getOwnPropertyDescriptor(object, name)
            return d && [d.writable, d.enumerable, d.configurable]
          }
          result.descriptors = {
            isBexil: described(window, 'isBexil'), internals: described(window, '__BEXIL_INTERNALS__'),
            invoke: described(B, 'invoke'), ipc: described(window, 'ipc'), path: described(B.plugins, 'path'),
            dispatch: described(window, '__internal_unstable_listeners_function_id__'),
            event: described(window, '__BEXIL_EVENT_PLUGIN_INTERNALS__'),
          }
          result.metadata = B.metadata
          result.pattern = [B.__BEXIL_PATTERN__, Object.isFrozen(B.__BEXIL_PATTERN__), Object.isFrozen(B.ipc)]
          result.ipcFrozen = Object.isFrozen(window.ipc)
          result.path = [B.plugins.path.sep, B.plugins.path.delimiter]
          result.convert = [B.convertFileSrc('C:\\\\a b.png'), B.convertFileSrc('plugin:window|start_dragging', 'ipc')]
          B.runCallback(12345, 'x')
          result.warning = warnings[0]
          let runs = 0
          const once = B.transformCallback(() => ++runs, true)
          B.runCallback(once); B.runCallback(once)
          result.onceRuns = runs
          result.secondWarning = warnings[1]
          const before = B.callbacks.size
          await settle(B.invoke('plugin:window|title'))
          result.idsLeft = B.callbacks.size - before
          try { Object.prototype.polluted = 1; result.prototypeExtensible = true } catch { result.prototypeExtensible = false }
          delete Object.prototype.polluted
          report('globals', result)
        """)
        self.start()
        seen = self.app.wait_report("globals")
        self.assertTrue(seen["assignThrew"])
        self.assertTrue(seen["isBexil"])
        self.assertFalse(seen["deleted"])
        for name, descriptor in seen["descriptors"].items():
            self.assertEqual(descriptor, [False, False, False], name)
        self.assertEqual(seen["metadata"], {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}})
        self.assertEqual(seen["pattern"], [{"pattern": "brownfield"}, True, True])
        self.assertTrue(seen["ipcFrozen"])
        self.assertEqual(seen["path"], ["\\", ";"])
        self.assertEqual(seen["convert"], ["http://asset.localhost/C%3A%5Ca%20b.png",
                                           "http://ipc.localhost/plugin%3Awindow%7Cstart_dragging"])
        self.assertTrue(seen["warning"].startswith("[BEXIL] Couldn't find callback id 12345"))
        self.assertEqual(seen["onceRuns"], 1)
        self.assertIn("Couldn't find callback id", seen["secondWarning"])
        self.assertEqual(seen["idsLeft"], 0)
        self.assertTrue(seen["prototypeExtensible"])

    def test_freeze_prototype_setting(self):
        self.app.routes["/"] = bridge_page("""
          'use strict'
          try { Object.prototype.polluted = 1; report('frozen', false) } catch { report('frozen', true) }
        """)
        self.start(binary=TEST_SHELL, extra_env={"NUVRO_TEST_FREEZE_PROTOTYPE": "1"})
        self.assertTrue(self.app.wait_report("frozen"))


class Routing(BrowserTest):
    def test_what_the_web_application_gets_under_the_empty_grant_set(self):
        self.app.routes["/"] = bridge_page("""
          const fetchWith = (id) => B.invoke('plugin:__BEXIL_CHANNEL__|fetch', null,
            id === undefined ? undefined : { headers: { 'Bexil-Channel-Id': id } })
          const cases = {
            'toggle maximize': B.invoke('plugin:window|internal_toggle_maximize'),
            'plain name': B.invoke('internal_toggle_maximize'),
            'listen': B.invoke('plugin:event|listen', { event: 'bexil://resize', target: { kind: 'Any' }, handler: 1 }),
            'prefix only': B.invoke('plugin:'), 'no bar': B.invoke('plugin:window'), 'bar only': B.invoke('plugin:|'),
            'fetch without id': fetchWith(), 'fetch 7': fetchWith('7'), 'fetch +7': fetchWith('+7'),
            'fetch letters': fetchWith('x7'), 'fetch minus': fetchWith('-1'), 'fetch plus': fetchWith('+'),
            'fetch 2^32': fetchWith('4294967296'),
            'fetch with more': B.invoke('plugin:__BEXIL_CHANNEL__|fetch|x'),
            'other channel command': B.invoke('plugin:__BEXIL_CHANNEL__|other'),
          }
          // Handlers attach at once, so that no refusal goes unhandled while others are awaited.
          const settled = Object.entries(cases).map(([name, promise]) => [name, settle(promise)])
          const results = {}
          for (const [name, outcome] of settled) results[name] = await outcome
          report('routing', results)
        """)
        self.start()
        acl = "Command {} not allowed by ACL"
        expected = {
            "toggle maximize": {"err": acl.format("plugin:window|internal_toggle_maximize")},
            "plain name": {"err": acl.format("internal_toggle_maximize")},
            "listen": {"err": acl.format("plugin:event|listen")},
            "prefix only": {"err": acl.format("plugin:")},
            "no bar": {"err": acl.format("plugin:window")},
            "bar only": {"err": acl.format("plugin:|")},
            "fetch without id": {"err": "missing channel id header"},
            "fetch 7": {"err": "data not found"},
            "fetch +7": {"err": "data not found"},
            "fetch letters": {"err": "missing channel id header"},
            "fetch minus": {"err": "missing channel id header"},
            "fetch plus": {"err": "missing channel id header"},
            "fetch 2^32": {"err": "missing channel id header"},
            "fetch with more": {"err": acl.format("plugin:__BEXIL_CHANNEL__|fetch|x")},
            "other channel command": {"err": acl.format("plugin:__BEXIL_CHANNEL__|other")},
        }
        self.assertEqual(self.app.wait_report("routing"), expected)

    def test_each_answer_reaches_its_own_call_when_random_ids_repeat(self):
        # The page's random source repeats an id while the first call still waits: the second
        # call draws again instead of taking the first call's handler.
        self.app.routes["/"] = bridge_page("""
          // The page draws its ids a batch at a time, last first: the batch after the next holds
          // the repeats (after the one id the drawing itself takes).
          const real = crypto.getRandomValues.bind(crypto)
          const ids = [999, 101, 102, 103, 102, 102, 101]
          let draws = 0
          crypto.getRandomValues = (array) => {
            real(array)
            if (++draws === 2) ids.forEach((id, at) => { array[array.length - 1 - at] = id })
            return array
          }
          while (draws < 2) B.unregisterCallback(B.transformCallback(() => {}))
          const first = settle(B.invoke('plugin:first|call'))
          const second = settle(B.invoke('plugin:second|call'))
          const timeout = new Promise((resolve) => setTimeout(() => resolve('never settled'), 5000))
          report('calls', { first: await Promise.race([first, timeout]), second: await Promise.race([second, timeout]),
                            registered: [...B.callbacks.keys()].length, warnings })
        """)
        self.start()
        acl = "Command {} not allowed by ACL"
        self.assertEqual(self.app.wait_report("calls"), {
            "first": {"err": acl.format("plugin:first|call")}, "second": {"err": acl.format("plugin:second|call")},
            "registered": 0, "warnings": []})

    def test_a_flood_of_wrong_keys_over_both_transports_leaves_the_log_its_start_line(self):
        # Refused calls over the ipc scheme are read on the background threads, those over the
        # message channel on the main thread: their lines meet on standard error and in the log.
        # A page that sends thousands gets its first lines written whole, then one line that says
        # the rest are held back; the log keeps its start line.
        self.app.routes["/"] = bridge_page("""
          const abort = new AbortController()
          for (let i = 0; i < 1000; i++) {
            fetch('http://ipc.localhost/plugin%3Atest%7Cecho', {
              method: 'POST', body: '{}', signal: abort.signal,
              headers: { 'Content-Type': 'application/json', 'Bexil-Invoke-Key': 'ipc-' + i,
                         'Bexil-Callback': '1', 'Bexil-Error': '2' } }).catch(() => null)
            for (let j = 0; j < 3; j++)
              window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:test|echo', callback: 3, error: 4, payload: {},
                                                      options: null, __BEXIL_INVOKE_KEY__: 'message-' + (3 * i + j) }))
          }
          report('sent', true)
          setTimeout(() => abort.abort(), 30000)
        """)
        run = self.start()
        self.assertTrue(self.app.wait_report("sent"))
        dropped = re.compile(r'nuvro: dropped a command call whose __BEXIL_INVOKE_KEY__ was "(ipc|message)-\d+"')
        held = re.compile(r'nuvro: more command calls with a wrong __BEXIL_INVOKE_KEY__ came from "https://app\.nuvro\.com" '
                          r'in web view "main"; they are dropped without a line each, and counted once a minute')
        log = os.path.join(run.data_folder, "logs", "nuvro.log")

        def logged():
            with open(log) as file:
                return [entry.rstrip("\n")[25:] for entry in file]
        wait_until(lambda: any(held.fullmatch(entry) for entry in logged()), what="the line that holds back the rest")
        code, out, err = run.stop()
        self.assertEqual(code, 0)
        lines = err.splitlines()
        self.assertEqual(len([entry for entry in lines if dropped.fullmatch(entry)]), 10, err)
        self.assertEqual([entry for entry in lines if not dropped.fullmatch(entry) and not held.fullmatch(entry)], [])
        self.assertEqual(len(set(lines)), 11)
        kept = logged()
        self.assertIn(" started; system: ", kept[0])
        self.assertEqual(sorted(entry for entry in kept if entry.startswith("nuvro: ")), sorted(lines))

    def test_wrong_invoke_key_gets_no_answer_and_one_line(self):
        # No callback runs for a call with a wrong key, over either transport; over the ipc scheme
        # its request is still ended at once, so that thousands of them leave nothing held and the
        # document's own fetches working.
        self.app.routes["/data"] = (200, {"Content-Type": "application/json"}, b'"fetched"')
        self.app.routes["/"] = bridge_page("""
          const ran = []
          const callback = B.transformCallback(() => ran.push('callback'))
          const error = B.transformCallback(() => ran.push('error'))
          const send = (key) => fetch('http://ipc.localhost/plugin%3Atest%7Cecho', {
            method: 'POST', body: '{}',
            headers: { 'Content-Type': 'application/json', 'Bexil-Invoke-Key': key,
                       'Bexil-Callback': String(callback), 'Bexil-Error': String(error) } })
            .then((response) => response.status + ' ' + response.headers.get('Bexil-Response'), () => 'failed')
          const timeout = new Promise((resolve) => setTimeout(() => resolve('never settled'), 20000))
          const first = await Promise.race([send('WRONG\\tKEY'), timeout])
          window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:test|echo', callback, error, payload: {},
                                                  options: null, __BEXIL_INVOKE_KEY__: 'also wrong' }))
          const many = await Promise.race([Promise.all(Array.from({ length: 3000 }, (_, i) => send('wrong ' + i))),
                                           timeout])
          const own = await Promise.race([fetch('/data').then((response) => response.json()), timeout])
          setTimeout(() => report('wrong key', { first, many: Array.isArray(many) ? [...new Set(many)] : many,
                                                 own, ran }), 1000)
        """)
        run = self.start()
        self.assertEqual(self.app.wait_report("wrong key"),
                         {"first": "403 null", "many": ["403 null"], "own": "fetched", "ran": []})
        code, out, err = run.stop()
        self.assertEqual((code, out), (0, ""))
        lines = err.splitlines()
        self.assertIn('__BEXIL_INVOKE_KEY__ was "WRONG\\tKEY"', lines[0])
        self.assertIn('__BEXIL_INVOKE_KEY__ was "also wrong"', lines[1])
        self.assertTrue(all("__BEXIL_INVOKE_KEY__" in line for line in lines), err)


class SchemeTransport(BrowserTest):
    def test_request_checks_in_order(self):
        self.app.routes["/"] = bridge_page("""
          const url = 'http://ipc.localhost/plugin%3Awindow%7Cstart_dragging'
          const all = { 'Content-Type': 'application/json', 'Bexil-Invoke-Key': 'k', 'Bexil-Callback': '1', 'Bexil-Error': '2' }
          const send = async (init) => {
            const response = await fetch(url, init)
            return [response.status, response.headers.get('Bexil-Response'), await response.text()]
          }
          const cases = {
            get: { method: 'GET' },
            'no headers': { method: 'POST', body: 'x' },
            'key only': { method: 'POST', headers: { 'Bexil-Invoke-Key': 'k' } },
            'callback not a number': { method: 'POST', headers: { ...all, 'Bexil-Callback': '12a' } },
            'callback too large': { method: 'POST', headers: { ...all, 'Bexil-Callback': '4294967296' } },
            'no error id': { method: 'POST', headers: { 'Bexil-Invoke-Key': 'k', 'Bexil-Callback': '+1' } },
            'error not a number': { method: 'POST', headers: { ...all, 'Bexil-Error': '-2' } },
            'charset parameter': { method: 'POST', headers: { ...all, 'Content-Type': 'application/json; charset=utf-8' } },
            'text type': { method: 'POST', headers: { ...all, 'Content-Type': 'text/plain' } },
            'not a media type': { method: 'POST', headers: { ...all, 'Content-Type': 'nonsense' } },
          }
          const results = {}
          for (const [name, init] of Object.entries(cases)) results[name] = await send(init)
          results['bad json'] = (await send({ method: 'POST', headers: all, body: '{bad' })).slice(0, 2)
          report('transport', results)
        """)
        self.start()
        self.assertEqual(self.app.wait_report("transport"), {
            "get": [405, None, "only POST and OPTIONS are allowed"],
            "no headers": [500, None, "missing Bexil-Invoke-Key header"],
            "key only": [500, None, "missing Bexil-Callback header"],
            "callback not a number": [500, None, "Bexil callback header value must be a numeric string"],
            "callback too large": [500, None, "Bexil callback header value must be a numeric string"],
            "no error id": [500, None, "missing Bexil-Error header"],
            "error not a number": [500, None, "Bexil error header value must be a numeric string"],
            "charset parameter": [500, None, "content type application/json; charset=utf-8 is not implemented"],
            "text type": [500, None, "content type text/plain is not implemented"],
            "not a media type": [500, None, "unknown content type"],
            "bad json": [500, None],
        })

    def test_the_engines_scheme_cases(self):
        # The table the Windows suite plays against the stand-in runtime, fetched by a page here.
        cases = scheme_cases()
        self.app.routes["/"] = bridge_page("""
          const results = {}
          for (const c of %s) {
            const init = { method: c.method, headers: c.headers || {} }
            if (c.body_sent !== undefined) init.body = c.body_sent
            try {
              const response = await fetch(c.address, init)
              results[c.name] = { status: response.status, type: response.headers.get('Content-Type'),
                                  body: await response.text() }
            } catch (error) {
              results[c.name] = { failed: String(error) }
            }
          }
          report('engine cases', results)
        """ % json.dumps(cases))
        self.start()
        results = self.app.wait_report("engine cases")
        for case in cases:
            with self.subTest(case["name"]):
                check_scheme_case(self, case, results[case["name"]])

    def test_answers_and_payload_encodings(self):
        self.app.routes["/"] = bridge_page("""
          const echo = (payload) => settle(B.invoke('plugin:test|echo', payload))
          const results = {
            object: await echo({ a: 1, nested: { b: [1, 2] } }),
            none: await settle(B.invoke('plugin:test|echo')),
            number: await echo(42),
            bytes: await echo(new Uint8Array([1, 2, 3])),
            buffer: await echo(new Uint8Array([4, 5]).buffer),
            array: await echo([1, 2, 3]),
            map: await echo({ m: new Map([['k', 1]]), u: new Uint8Array([9]), b: new Uint8Array([8]).buffer }),
            custom: await echo({ __BEXIL_TO_IPC_KEY__: () => ({ serialised: true }) }),
            failure: await settle(B.invoke('plugin:test|fail', { message: 'boom' })),
            unknown: await settle(B.invoke('plugin:test|unknown')),
            later: await settle(B.invoke('plugin:test|later', { delay: 200, value: 'from another thread' })),
          }
          results.idsLeft = B.callbacks.size
          results.scheme = ipcRequests().length > 0
          report('answers', results)
        """)
        self.start(binary=TEST_SHELL)
        self.assertEqual(self.app.wait_report("answers"), {
            "object": {"ok": {"a": 1, "nested": {"b": [1, 2]}}},
            "none": {"ok": {}},
            "number": {"ok": 42},
            "bytes": {"ok": {"bytes": [1, 2, 3]}},
            "buffer": {"ok": {"bytes": [4, 5]}},
            "array": {"ok": {"bytes": list(b"1,2,3")}},
            "map": {"ok": {"m": {"k": 1}, "u": [9], "b": [8]}},
            "custom": {"ok": {"serialised": True}},
            "failure": {"err": "boom"},
            "unknown": {"err": "Command unknown not found"},
            "later": {"ok": "from another thread"},
            "idsLeft": 0,
            "scheme": True,
        })

    def test_matching_deny_entry_wins_over_the_allow_entry(self):
        self.app.routes["/"] = bridge_page("report('denied', await settle(B.invoke('plugin:test|echo2', { a: 1 })))")
        self.start(binary=TEST_SHELL)
        self.assertEqual(self.app.wait_report("denied"), {"err": "Command plugin:test|echo2 not allowed by ACL"})

    def test_channels_switch_to_fetching_at_the_thresholds(self):
        self.app.routes["/"] = bridge_page("""
          // A JSON message {"i":0,"pad":"..."} is 16 bytes plus the padding.
          const run = async (size, raw) => {
            // The end message may overtake fetched messages; it says how many there were.
            const received = []
            let end, finished
            const done = new Promise((resolve) => { finished = resolve })
            const id = B.transformCallback((message) => {
              if (message.end) end = message
              else received.push(message)
              if (end && received.length === end.index) finished(end)
            })
            const before = ipcRequests().filter((n) => n.includes('__BEXIL_CHANNEL__')).length
            await B.invoke('plugin:test|channel', { channel: '__CHANNEL__:' + id, count: 2, size, raw })
            const last = await done
            B.unregisterCallback(id)
            const fetched = ipcRequests().filter((n) => n.includes('__BEXIL_CHANNEL__')).length - before
            const first = received[0].message
            received.sort((a, b) => a.index - b.index)
            return { fetched, indexes: received.map((m) => m.index), end: last,
                     length: first instanceof ArrayBuffer ? first.byteLength : JSON.stringify(first).length }
          }
          report('channels', { json8191: await run(8175), json8192: await run(8176),
                               raw1023: await run(1023, true), raw1024: await run(1024, true),
                               secondFetch: await settle(B.invoke('plugin:__BEXIL_CHANNEL__|fetch', null,
                                 { headers: { 'Bexil-Channel-Id': '0' } })) })
        """)
        self.start(binary=TEST_SHELL)
        seen = self.app.wait_report("channels")
        for name, fetched, length in (("json8191", 0, 8191), ("json8192", 2, 8192),
                                      ("raw1023", 0, 1023), ("raw1024", 2, 1024)):
            with self.subTest(name):
                self.assertEqual(seen[name]["fetched"], fetched)
                self.assertEqual(seen[name]["indexes"], [0, 1])
                self.assertEqual(seen[name]["end"], {"end": True, "index": 2})
                self.assertEqual(seen[name]["length"], length)
        self.assertEqual(seen["secondFetch"], {"err": "data not found"})

    def test_a_burst_of_calls_settles_every_call_and_leaves_the_documents_fetches_working(self):
        # Tens of thousands of intercepted requests in flight at once make the browser fail the
        # document's later requests: the bridge keeps a bounded number in flight and the rest wait
        # in the page, so that every call is answered over the scheme and the page's own fetch
        # during the burst still works.
        self.app.routes["/data"] = (200, {"Content-Type": "application/json"}, b'"fetched"')
        self.app.routes["/"] = bridge_page("""
          const calls = Array.from({ length: 20000 }, (_, n) => settle(B.invoke('plugin:test|echo', { n })))
          const own = await fetch('/data').then((response) => response.json(), (error) => String(error))
          const outcomes = await Promise.all(calls)
          const wrong = outcomes.filter((outcome, n) => !outcome.ok || outcome.ok.n !== n).length
          report('burst', { own, wrong, warnings })
        """)
        self.start(binary=TEST_SHELL)
        self.assertEqual(self.app.wait_report("burst", timeout=120), {"own": "fetched", "wrong": 0, "warnings": []})

class CrossSiteFrames(BrowserTest):
    def test_out_of_process_frame_gets_the_bridge_and_is_judged_by_its_own_origin(self):
        # The test grants cover pages of app.nuvro.com only; the frame's calls carry its own origin.
        self.app.routes["/frame"] = bridge_page("""
          report('frame', { isBexil: window.isBexil === true, label: B.metadata.currentWindow.label,
                            top: window.top === window,
                            echo: await settle(B.invoke('plugin:test|echo', { from: 'frame' })) })
        """)
        self.app.routes["/"] = bridge_page("""
          report('top', await settle(B.invoke('plugin:test|echo', { from: 'top' })))
          document.body.insertAdjacentHTML('beforeend', '<iframe src="https://other.nuvro.com/frame"></iframe>')
        """)
        self.start(binary=TEST_SHELL)
        self.assertEqual(self.app.wait_report("top"), {"ok": {"from": "top"}})
        self.assertEqual(self.app.wait_report("frame"), {
            "isBexil": True, "label": "main", "top": False,
            "echo": {"err": "Command plugin:test|echo not allowed by ACL"}})


class FramesThatPretend(BrowserTest):
    def test_a_frame_is_judged_by_the_origin_the_browser_gives_it_not_by_its_address(self):
        # Frames at the application's address, each calling over the custom scheme and then over
        # the message channel (its fetch made to fail): a sandboxed frame, and a document served
        # with a CSP sandbox, have the origin null whatever their address; an about:srcdoc frame
        # has its creator's; a plain frame of the application is the application.
        def frame_script(name):
            return f"""
              const viaScheme = await settle(B.invoke('plugin:test|echo', {{ from: '{name}' }}))
              const realFetch = window.fetch
              window.fetch = () => Promise.reject(new TypeError('made to fail'))
              const viaMessages = await settle(B.invoke('plugin:test|echo', {{ from: '{name}' }}))
              window.fetch = realFetch
              // A frame of the origin null sends its report but may not read the answer.
              report('{name}', {{ viaScheme, viaMessages, origin: self.origin }}).catch(() => {{}})
            """
        for name in ("plain", "sandboxed"):
            self.app.routes[f"/{name}"] = bridge_page(frame_script(name))
        self.app.routes["/csp-sandbox"] = (200, {"Content-Security-Policy": "sandbox allow-scripts"},
                                           bridge_page(frame_script("csp-sandbox")))
        srcdoc = json.dumps(bridge_page(frame_script("srcdoc"))).replace("</", "<\\/")  # inside a script
        self.app.routes["/"] = bridge_page(f"""
          document.body.insertAdjacentHTML('beforeend',
            '<iframe src="/plain"></iframe><iframe sandbox="allow-scripts" src="/sandboxed"></iframe>' +
            '<iframe src="/csp-sandbox"></iframe>')
          const srcdoc = document.createElement('iframe')
          srcdoc.srcdoc = {srcdoc}
          document.body.append(srcdoc)
        """)
        self.start(binary=TEST_SHELL)
        allowed = lambda name: {"ok": {"from": name}}
        refused = {"err": "Command plugin:test|echo not allowed by ACL"}
        expected = {
            "plain": (allowed("plain"), allowed("plain"), "https://app.nuvro.com"),
            "srcdoc": (allowed("srcdoc"), allowed("srcdoc"), "https://app.nuvro.com"),
            "sandboxed": ({"err": "Origin header is not a valid URL"}, refused, "null"),
            "csp-sandbox": ({"err": "Origin header is not a valid URL"}, refused, "null"),
        }
        for name, (via_scheme, via_messages, origin) in expected.items():
            with self.subTest(name):
                self.assertEqual(self.app.wait_report(name), {"viaScheme": via_scheme, "viaMessages": via_messages,
                                                              "origin": origin})


class FramesMadeByScript(BrowserTest):
    def test_calls_from_javascript_and_blob_documents_settle_as_their_origins_do(self):
        # A frame whose document comes from a javascript: address (a common way for libraries to
        # make a writable frame) is of its creator's origin; a blob: document of the application
        # is of the application's. Each call settles over both transports (the frame's fetch made
        # to fail, as a CSP that keeps calls off the custom scheme does), and both judge it alike.
        self.app.routes["/"] = bridge_page("""
          const timeout = () => new Promise((resolve) => setTimeout(() => resolve('never settled'), 10000))
          const calls = async (frame, name) => {
            const F = frame.contentWindow
            const call = () => Promise.race([
              (async () => { try { return { ok: await F.__BEXIL_INTERNALS__.invoke('plugin:test|echo', { from: name }) } }
                             catch (error) { return { err: String(error) } } })(), timeout()])
            const viaScheme = await call()
            const realFetch = F.fetch
            F.fetch = () => Promise.reject(new TypeError('made to fail'))
            const viaMessages = await call()
            F.fetch = realFetch
            return { viaScheme, viaMessages, origin: F.origin, bridge: typeof F.__BEXIL_INTERNALS__ }
          }
          const frameOf = (set) => new Promise((resolve) => {
            const frame = document.createElement('iframe')
            frame.onload = () => resolve(frame)
            set(frame)
            document.body.append(frame)
          })
          const results = {}
          results.javascript = await calls(await frameOf((f) => { f.src = 'javascript:""' }), 'javascript')
          const blob = URL.createObjectURL(new Blob(['<!doctype html><title>blob</title>'], { type: 'text/html' }))
          results.blob = await calls(await frameOf((f) => { f.src = blob }), 'blob')
          report('frames', results)
        """)
        self.start(binary=TEST_SHELL)
        allowed = lambda name: {"ok": {"from": name}}
        self.assertEqual(self.app.wait_report("frames", timeout=40), {
            "javascript": {"viaScheme": allowed("javascript"), "viaMessages": allowed("javascript"),
                           "origin": "https://app.nuvro.com", "bridge": "object"},
            "blob": {"viaScheme": allowed("blob"), "viaMessages": allowed("blob"),
                     "origin": "https://app.nuvro.com", "bridge": "object"},
        })


class BigCalls(BrowserTest):
    def test_a_big_call_leaves_the_shell_with_the_memory_it_had(self):
        # A page's 100 MB call, refused as too large an answer: once it is answered, the shell
        # hands the memory back (its pipe's room and the heap's large blocks).
        self.app.routes["/"] = bridge_page("""
          report('loaded', true)
          const outcome = await settle(B.invoke('plugin:test|echo', { d: 'x'.repeat(100e6) }))
          report('answered', String(outcome.err).split(' (')[0])
        """)
        run = self.start(binary=TEST_SHELL)
        self.app.wait_report("loaded")

        def resident_mib():
            with open(f"/proc/{run.process.pid}/status") as status:
                return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:")) / 1024
        before = resident_mib()
        self.assertEqual(self.app.wait_report("answered", timeout=120),
                         "answer of 100000008 bytes is too large for the web view")
        wait_until(lambda: resident_mib() < before + 32, timeout=30, what="the memory handed back")


class MessageChannelFallback(BrowserTest):
    def test_a_burst_whose_scheme_fails_midway_settles_every_call_by_messages(self):
        # More calls at once than may be in flight over the scheme, and the scheme fails: those in
        # flight and those waiting in the page all go as messages, and every one is answered.
        self.app.headers_for_all["Content-Security-Policy"] = "connect-src 'self'"
        self.app.routes["/"] = bridge_page("""
          const calls = Array.from({ length: 3000 }, (_, n) => settle(B.invoke('plugin:test|echo', { n })))
          const timeout = new Promise((resolve) => setTimeout(() => resolve('never settled'), 30000))
          const outcomes = await Promise.race([Promise.all(calls), timeout])
          report('burst', Array.isArray(outcomes) ? outcomes.filter((outcome, n) => !outcome.ok || outcome.ok.n !== n).length
                                                  : outcomes)
        """)
        self.start(binary=TEST_SHELL)
        self.assertEqual(self.app.wait_report("burst", timeout=60), 0)

    def test_blocked_scheme_falls_back_for_good(self):
        self.app.headers_for_all["Content-Security-Policy"] = "connect-src 'self'"
        self.app.routes["/"] = bridge_page("""
          const sent = []
          const runtime = window.chrome
          window.chrome = { webview: { postMessage: (text) => { sent.push(JSON.parse(text)); runtime.webview.postMessage(text) } } }
          const parses = []
          const parse = JSON.parse
          JSON.parse = (text, ...rest) => { parses.push(text.length); return parse(text, ...rest) }
          const results = {
            first: await settle(B.invoke('plugin:test|echo', { a: 1 })),
            second: await settle(B.invoke('plugin:test|echo', new Uint8Array([1, 2]))),
            refused: await settle(B.invoke('plugin:window|title')),
          }
          const big = async (size) => {
            parses.length = 0
            const answer = await B.invoke('plugin:test|sized', { size })
            return { size: JSON.stringify(answer).length, viaParse: parses.some((n) => n >= 10000) }
          }
          results.long10240 = await big(10240)
          results.long10241 = await big(10241)
          results.blockedFlags = sent.map((m) => m.options.customProtocolIpcBlocked)
          window.ipc.postMessage('{}')
          window.ipc.postMessage(JSON.stringify({ cmd: 'x', callback: 1, error: 2, payload: null, options: null }))
          await new Promise((resolve) => setTimeout(resolve, 500))
          results.warnings = warnings.filter((w) => w.startsWith('IPC custom protocol failed')).length
          results.errors = errors.filter((e) => e.startsWith('JSON error: '))
          report('fallback', results)
        """)
        self.start(binary=TEST_SHELL)
        seen = self.app.wait_report("fallback")
        self.assertEqual(seen["first"], {"ok": {"a": 1}})
        self.assertEqual(seen["second"], {"ok": [1, 2]})  # raw answers arrive as numbers over the message channel
        self.assertEqual(seen["refused"], {"err": "Command plugin:window|title not allowed by ACL"})
        self.assertEqual(seen["long10240"], {"size": 10240, "viaParse": False})
        self.assertEqual(seen["long10241"], {"size": 10241, "viaParse": True})
        self.assertEqual(seen["warnings"], 1)
        self.assertEqual(len(seen["blockedFlags"]), 5)
        self.assertTrue(all(seen["blockedFlags"]))
        self.assertEqual(len(seen["errors"]), 2)
        self.assertTrue(seen["errors"][0].startswith("JSON error: missing field `cmd` at line 1 column 2"), seen["errors"])
        self.assertIn("missing field `__BEXIL_INVOKE_KEY__`", seen["errors"][1])


class AddressesAsBrowsersWriteThem(BrowserTest):
    # Web applications put brackets, bars and braces in their addresses; Chromium leaves them
    # unescaped. Calls from such pages are answered over both transports, and a command with them
    # in its name is named in its refusal.
    CALLS = """
      const calls = {}
      for (const command of ['plugin:window|title', 'plugin:x|a[b]', 'plugin:x|a|b^c{d}`e\\\\f g'])
        calls[command] = await settle(B.invoke(command))
      calls.echo = await settle(B.invoke('plugin:test|echo', { at: location.href }))
      report(location.pathname + ' ' + (window.__blocked ? 'blocked' : 'open'), { href: location.href, calls })
    """
    ADDRESS = "/tasks?filter[status]=open&sort[0]=name&q=a|b^c{d}`e%20f#/tasks[1]"

    def expect_answers(self, report_name):
        seen = self.app.wait_report(report_name)
        self.assertEqual(seen["href"], "https://app.nuvro.com" + self.ADDRESS)
        calls = seen["calls"]
        for command in ["plugin:window|title", "plugin:x|a[b]", "plugin:x|a|b^c{d}`e\\f g"]:
            self.assertEqual(calls[command], {"err": f"Command {command} not allowed by ACL"}, command)
        self.assertEqual(calls["echo"], {"ok": {"at": seen["href"]}})

    def test_over_the_custom_scheme(self):
        self.app.routes["/"] = page(f"<script>location.replace({json.dumps(self.ADDRESS)})</script>")
        self.app.routes["/tasks"] = bridge_page(self.CALLS)
        self.start(binary=TEST_SHELL)
        self.expect_answers("/tasks open")

    def test_over_the_message_channel_when_a_policy_blocks_the_scheme(self):
        self.app.headers_for_all["Content-Security-Policy"] = "connect-src 'self'"
        self.app.routes["/"] = page(f"<script>location.replace({json.dumps(self.ADDRESS)})</script>")
        self.app.routes["/tasks"] = bridge_page("window.__blocked = true\n" + self.CALLS)
        self.start(binary=TEST_SHELL)
        self.expect_answers("/tasks blocked")


class Events(BrowserTest):
    def test_targets_and_names(self):
        self.app.routes["/"] = bridge_page("""
          const got = { any: [], app: [], window: [] }
          const listen = (target, into) => B.invoke('plugin:event|listen',
            { event: 'custom', target, handler: B.transformCallback((e) => got[into].push([e.event, e.payload, e.id])) })
          const ids = { any: await listen({ kind: 'Any' }, 'any'), app: await listen({ kind: 'App' }, 'app'),
                        window: await listen({ kind: 'Window', label: 'main' }, 'window') }
          await B.invoke('plugin:event|emit_to', { target: { kind: 'App' }, event: 'custom', payload: 1 })
          await B.invoke('plugin:event|emit_to', { target: { kind: 'Window', label: 'main' }, event: 'custom', payload: 2 })
          await B.invoke('plugin:event|emit', { event: 'custom', payload: { n: 3 } })
          await B.invoke('plugin:event|unlisten', { event: 'custom', eventId: ids.window })
          await B.invoke('plugin:event|emit', { event: 'custom', payload: 4 })
          await new Promise((resolve) => setTimeout(resolve, 300))
          const registry = window['__internal_unstable_listeners_object_id__']
          report('events', { ids, got, prototypeless: Object.getPrototypeOf(registry) === null,
            badName: await settle(B.invoke('plugin:event|listen', { event: 'bad name', target: { kind: 'Any' }, handler: 1 })),
            dotted: await settle(B.invoke('plugin:event|emit', { event: 'a.b' })),
            badTarget: await settle(B.invoke('plugin:event|listen', { event: 'x', target: { kind: 'Nobody' }, handler: 1 })) })
        """)
        self.start(binary=TEST_SHELL)
        seen = self.app.wait_report("events")
        ids = seen["ids"]
        self.assertEqual(len(set(ids.values())), 3)
        self.assertEqual(seen["got"]["any"], [["custom", 1, ids["any"]], ["custom", 2, ids["any"]],
                                              ["custom", {"n": 3}, ids["any"]], ["custom", 4, ids["any"]]])
        self.assertEqual(seen["got"]["app"], [["custom", 1, ids["app"]], ["custom", {"n": 3}, ids["app"]],
                                              ["custom", 4, ids["app"]]])
        self.assertEqual(seen["got"]["window"], [["custom", 2, ids["window"]], ["custom", {"n": 3}, ids["window"]]])
        self.assertTrue(seen["prototypeless"])
        self.assertEqual(seen["badName"], {"err": "invalid args `event` for command `listen`: only alphanumeric, "
                                                  "'-', '/', ':', '_' permitted for event names: bad name"})
        self.assertEqual(seen["dotted"]["err"], "invalid args `event` for command `emit`: only alphanumeric, "
                                                "'-', '/', ':', '_' permitted for event names: a.b")
        self.assertTrue(seen["badTarget"]["err"].startswith("invalid args `target` for command `listen`"))


class WindowEventsAndDragRegions(WindowTest):
    def test_resize_reaches_a_window_listener(self):
        self.app.routes["/"] = bridge_page("""
          const id = await B.invoke('plugin:event|listen', { event: 'bexil://resize', target: { kind: 'Window', label: 'main' },
            handler: B.transformCallback((e) => report('resized', [e.payload, e.id])) })
          report('listening', id)
        """)
        run = self.start(headless=False, display=self.display.display, binary=TEST_SHELL)
        listener = self.app.wait_report("listening")
        window = self.display.find_window(name="^Nuvro$")
        self.display.run("xdotool", "windowsize", window, "1100", "700")
        payload, delivered_to = self.app.wait_report("resized")
        self.assertEqual(delivered_to, listener)
        self.assertEqual(payload, {"width": 1100, "height": 700})
        self.assert_clean_exit(run)

    def test_drag_region_clicks(self):
        self.app.routes["/"] = bridge_page("""
          document.body.style.margin = '0'
          document.body.insertAdjacentHTML('beforeend', `
            <div id=deep data-bexil-drag-region=deep style="position:fixed;left:0;top:0;width:400px;height:200px;background:#ddf">
              <span id=plain style="display:block;width:150px;height:100px;background:#bbf">plain</span>
              <button id=button style="position:absolute;left:200px;top:20px;width:150px;height:60px">button</button>
              <div id=off data-bexil-drag-region=false style="position:absolute;left:200px;top:100px;width:150px;height:80px;background:#fdd"></div>
            </div>
            <div id=self data-bexil-drag-region style="position:fixed;left:500px;top:0;width:400px;height:200px;background:#dfd">
              <span id=child style="display:block;width:150px;height:100px;background:#bdb">child</span>
            </div>
            <div id=editable contenteditable=false style="position:fixed;left:0;top:300px;width:200px;height:100px" data-bexil-drag-region=deep></div>
            <button id=done style="position:fixed;left:900px;top:500px;width:200px;height:100px">done</button>`)
          const calls = () => ipcRequests().map((n) => decodeURIComponent(n.split('/').pop()))
          document.getElementById('done').addEventListener('click', () => setTimeout(() => report('calls', calls()), 300))
          // Ready once the regions are on screen: input before the first frame is not delivered.
          requestAnimationFrame(() => requestAnimationFrame(() => report('ready', true)))
        """)
        run = self.start(headless=False, display=self.display.display)
        self.app.wait_report("ready")
        window = self.display.find_window(name="^Nuvro$")
        self.display.run("xdotool", "mousemove", "--window", window, "1000", "400")  # the pointer enters first
        time.sleep(0.5)
        expected_total = []

        def click(x, y, button="1", repeat="1", adds=()):
            self.display.run("xdotool", "mousemove", "--window", window, str(x), str(y))
            self.display.run("xdotool", "click", "--repeat", repeat, "--delay", "80", button)
            time.sleep(0.8)  # beyond the double-click interval, so that clicks never merge
            expected_total.extend(adds)

        click(60, 40, adds=["plugin:window|start_dragging"])          # plain element inside "deep"
        click(260, 40)                                                # a button inside "deep": nothing
        click(260, 140)                                               # "false" inside "deep": nothing
        click(560, 40)                                                # a child of a region marked "": nothing
        click(800, 150, adds=["plugin:window|start_dragging"])        # the region element itself
        click(700, 180, repeat="2", adds=["plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"])
        click(620, 160, repeat="3", adds=["plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"])
        click(850, 120, button="3")                                   # secondary button: nothing
        self.display.run("xdotool", "key", "Escape")                  # closes the context menu it opened
        click(100, 350, adds=["plugin:window|start_dragging"])        # contenteditable=false is not clickable
        click(1000, 550)                                              # "done": the page reports what it sent
        self.assertEqual(self.app.wait_report("calls"), expected_total)
        self.assert_clean_exit(run)


if __name__ == "__main__":
    unittest.main()
