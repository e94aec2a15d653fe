// The page side of the window shell on WebView2. Injected into every document the web view
// creates, and served at /_shell/runtime.js of the in-app origin for pages that load it as a
// module; it acts once per page, and only in a top-level page of the in-app origin. It gives
// the page one function to call the host,
//   window.morvex.call("morvex.WindowService.Minimise")  -> a promise,
// and makes drag regions move the window: an element whose style property --app-region is
// "drag" (the property inherits; "no-drag" takes a part out). Where the runtime supports CSS
// app-region, the regions are handed to it; elsewhere the primary button going down on one asks
// the host to move the window. The host checks the page's origin on every message itself.
(() => {
  const webview = window.chrome && window.chrome.webview;
  if (window.morvex || window.top !== window || location.protocol !== "morvex:" ||
      location.host !== "app" || !webview) {
    return;
  }

  const pending = new Map();
  let lastId = 0;

  webview.addEventListener("message", (event) => {
    const answer = event.data;
    if (!answer || typeof answer !== "object") return;
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.error) call.reject(new Error(answer.error));
    else call.resolve();
  });

  function call(name) {
    return new Promise((resolve, reject) => {
      const id = ++lastId;
      pending.set(id, { resolve, reject });
      webview.postMessage({ id, call: String(name) });
    });
  }

  function regionOf(element) {
    for (let node = element; node; node = node.parentNode) {
      if (node.nodeType === Node.ELEMENT_NODE) {
        return getComputedStyle(node).getPropertyValue("--app-region").trim();
      }
    }
    return "";
  }

  // Hands the page's drag regions to the runtime's CSS app-region, element by element where the
  // region changes from its parent's.
  const cssRegions = typeof CSS !== "undefined" && CSS.supports && CSS.supports("app-region", "drag");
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
    webview.postMessage({ move: true });
  }, true);

  Object.defineProperty(window, "morvex", {
    value: Object.freeze({ call }),
    enumerable: true,
  });
})();
