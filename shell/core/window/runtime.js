// The page side of the window shell, the same on every engine: runtime_script.cpp makes the
// script a page gets by calling this function with the in-app origin's names and the backend's
// transport,
//   inApp      {scheme, host} of the in-app origin;
//   transport  {connect(receive), cssRegions}. connect gives nothing where the page has no way
//              to the host, else a promise of send(message), which hands the host a call
//              {id, call: "<qualified name>"} or a move {move: true}; the host's answer to a
//              call comes to receive({id, error}), error empty once the operation has run.
//              cssRegions: whether the engine moves the window itself over a region whose CSS
//              app-region is "drag".
// In a page of the in-app origin, once per page, it gives the page one function to call the host,
//   window.morvex.call("morvex.WindowService.Minimise")  -> a promise,
// and makes drag regions move the window: an element whose style property --app-region is
// "drag" (the property inherits; "no-drag" takes a part out). Where the engine supports CSS
// app-region and moves the window itself, the regions are handed to it; elsewhere the primary
// button going down on one asks the host to move the window. The host checks the page's origin
// on every call itself.
(function runtime(inApp, transport) {
  "use strict";
  if (window.morvex || location.protocol !== inApp.scheme + ":" || location.host !== inApp.host) {
    return;
  }

  const pending = new Map();
  let lastId = 0;

  function receive(answer) {
    if (!answer || typeof answer !== "object") return;
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.error) call.reject(new Error(answer.error));
    else call.resolve();
  }

  // Only a top-level page of the host's windows has a way to the host; elsewhere (a frame)
  // calls are refused without reaching it, and drag regions do nothing.
  const connected = transport.connect(receive);
  const bridge = connected || Promise.reject(new Error("no call bridge in this page"));
  bridge.catch(() => {});

  function call(name) {
    return bridge.then((send) => new Promise((resolve, reject) => {
      const id = ++lastId;
      pending.set(id, { resolve, reject });
      send({ id, call: String(name) });
    }));
  }

  Object.defineProperty(window, "morvex", {
    value: Object.freeze({ call }),
    enumerable: true,
  });
  if (!connected) return;

  function regionOf(element) {
    for (let node = element; node; node = node.parentNode) {
      if (node.nodeType === Node.ELEMENT_NODE) {
        return getComputedStyle(node).getPropertyValue("--app-region").trim();
      }
    }
    return "";
  }

  // Hands the page's drag regions to the engine's CSS app-region, element by element where the
  // region changes from its parent's.
  const cssRegions = transport.cssRegions && typeof CSS !== "undefined" && CSS.supports &&
                     CSS.supports("app-region", "drag");
  function markRegions() {
    if (!cssRegions || !document.body) return;
    for (const element of document.body.querySelectorAll("*")) {
      const own = regionOf(element);
      const parent = element.parentElement ? regionOf(element.parentElement) : "";
      if ((own === "drag" || own === "no-drag") && own !== parent) {
        element.style.setProperty("app-region", own);
      }
    }
  }
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", markRegions);
  } else {
    markRegions();
  }

  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 1 || regionOf(event.target) !== "drag") return;
    event.preventDefault();
    bridge.then((send) => send({ move: true }), () => {});
  }, true);
})
