// The WebView2 shell's runtime script in Node, as the shell hands it to the web view (the
// core's shell/core/window/runtime.js over shell/webview2/window/transport.js, written out by
// runtime_script_writer), on a page made of plain objects: the call bridge over
// chrome.webview's messages, where it acts and where not, and the drag regions.
// node runtime_test.js RUNTIME_JS
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");

const source = fs.readFileSync(process.argv[2], "utf8");

// Lets the page's promises settle.
const settled = () => new Promise((resolve) => setImmediate(resolve));

// How `promise` stands once the page's promises have settled: "resolved", the message it was
// rejected with, or "pending".
const outcomeOf = (promise) => Promise.race([
  promise.then(() => "resolved", (error) => error.message),
  settled().then(() => "pending"),
]);

// A page: `regions` maps element names to their declared --app-region; the tree is
// body > titlebar > (drag > title, controls > button).
function makePage({ protocol = "morvex:", host = "app", top = true, cssRegions = false } = {}) {
  const posted = [];
  const messageListeners = [];
  const windowListeners = {};
  const declared = { drag: "drag", controls: "no-drag" };
  function element(name, parent) {
    const el = {
      name, nodeType: 1, parentNode: parent, parentElement: parent && parent.nodeType === 1 ? parent : null,
      children: [], style: { set: {}, setProperty(k, v) { this.set[k] = v; } },
    };
    if (parent && parent.children) parent.children.push(el);
    return el;
  }
  const documentNode = { nodeType: 9, parentNode: null, children: [] };
  const body = element("body", documentNode);
  const titlebar = element("titlebar", body);
  const drag = element("drag", titlebar);
  const title = element("title", drag);
  const controls = element("controls", titlebar);
  const button = element("button", controls);
  const all = [titlebar, drag, title, controls, button];
  const win = {
    chrome: { webview: {
      postMessage(message) { posted.push(JSON.parse(JSON.stringify(message))); },
      addEventListener(type, listener) { if (type === "message") messageListeners.push(listener); },
    } },
    location: { protocol, host },
    Node: { ELEMENT_NODE: 1 },
    CSS: { supports: (property, value) => cssRegions && property === "app-region" && value === "drag" },
    getComputedStyle(node) {
      return { getPropertyValue(property) {
        if (property !== "--app-region") return "";
        for (let n = node; n && n.nodeType === 1; n = n.parentNode) {
          if (declared[n.name]) return " " + declared[n.name];
        }
        return "";
      } };
    },
    document: {
      readyState: "complete", body,
      addEventListener() {},
    },
    addEventListener(type, listener) { (windowListeners[type] ||= []).push(listener); },
    Promise, Error, Map, Object, String, JSON,
  };
  body.querySelectorAll = () => all;
  win.window = win;
  win.top = top ? win : {};
  vm.createContext(win);
  const run = () => vm.runInContext(source, win);
  const answer = (data) => messageListeners.forEach((l) => l({ data }));
  const press = (target, { button: b = 0, detail = 1 } = {}) => {
    let prevented = false;
    for (const l of windowListeners.mousedown || []) {
      l({ button: b, detail, target, preventDefault() { prevented = true; } });
    }
    return prevented;
  };
  return { win, posted, run, answer, press, messageListeners, els: { drag, title, controls, button } };
}

const tests = {
  async callsAndAnswers() {
    const page = makePage();
    page.run();
    assert.equal(typeof page.win.morvex.call, "function");
    assert.ok(Object.isFrozen(page.win.morvex));
    const first = page.win.morvex.call("morvex.WindowService.Minimise");
    const second = page.win.morvex.call("morvex.WindowService.Close");
    await settled();
    assert.deepEqual(page.posted, [
      { id: 1, call: "morvex.WindowService.Minimise" },
      { id: 2, call: "morvex.WindowService.Close" },
    ]);
    page.answer({ id: 99 });
    page.answer("not an answer");
    page.answer({ id: 2, error: "unknown operation: x" });
    page.answer({ id: 1 });
    await first;
    await assert.rejects(second, { message: "unknown operation: x" });
  },

  async onlyInAPageOfTheInAppOrigin() {
    for (const options of [{ protocol: "https:", host: "app" }, { host: "evil.example" },
                           { host: "app:8080" }, { protocol: "morvex:", host: "other" }]) {
      const page = makePage(options);
      page.run();
      assert.equal(page.win.morvex, undefined, JSON.stringify(options));
      assert.equal(page.messageListeners.length, 0, JSON.stringify(options));
      assert.equal(page.press(page.els.title), false, JSON.stringify(options));
      await settled();
      assert.deepEqual(page.posted, [], JSON.stringify(options));
    }
  },

  async aFrameOfTheInAppOriginCallsNothing() {
    for (const options of [{ top: false }, { top: false, cssRegions: true }]) {
      const page = makePage(options);
      page.run();
      assert.equal(await outcomeOf(page.win.morvex.call("morvex.WindowService.Close")),
                   "no call bridge in this page");
      assert.equal(page.messageListeners.length, 0);
      assert.equal(page.press(page.els.title), false, "a drag region does nothing");
      await settled();
      assert.deepEqual(page.posted, []);
      assert.deepEqual(page.els.drag.style.set, {}, "no CSS regions");
    }
  },

  async injectedAndLoadedOnce() {
    const page = makePage();
    page.run();
    const first = page.win.morvex;
    page.run();
    assert.equal(page.win.morvex, first);
    assert.equal(page.messageListeners.length, 1);
  },

  async dragRegionsAskTheHostToMove() {
    const page = makePage();
    page.run();
    assert.equal(page.press(page.els.title), true);
    assert.equal(page.press(page.els.button), false, "no-drag");
    assert.equal(page.press(page.els.title, { button: 2 }), false, "right button");
    assert.equal(page.press(page.els.title, { detail: 2 }), false, "double click");
    await settled();
    assert.deepEqual(page.posted, [{ move: true }]);
    // Without CSS app-region the elements are left as they are.
    assert.deepEqual(page.els.drag.style.set, {});
  },

  async cssRegionsWhereTheRuntimeHasThem() {
    const page = makePage({ cssRegions: true });
    page.run();
    assert.deepEqual(page.els.drag.style.set, { "app-region": "drag" });
    assert.deepEqual(page.els.controls.style.set, { "app-region": "no-drag" });
    assert.deepEqual(page.els.title.style.set, {}, "inherits its parent's");
    assert.deepEqual(page.els.button.style.set, {}, "inherits its parent's");
  },
};

// A test whose promise never settles would otherwise end the run as a pass.
let finished = false;
process.on("exit", () => {
  if (!finished) {
    console.log("FAILED: a test never finished");
    process.exitCode = 1;
  }
});

(async () => {
  let failed = 0;
  for (const [name, test] of Object.entries(tests)) {
    try {
      await test();
      console.log(`ok ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAILED ${name}: ${error.stack}`);
    }
  }
  finished = true;
  process.exit(failed ? 1 : 0);
})();
