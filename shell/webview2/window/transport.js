// The WebView2 transport of the shell's runtime script (shell/core/window/runtime.js):
// chrome.webview's messages. The script is injected into every document the web view makes
// and acts only in a page of the in-app origin; of those, only a top-level one posts to the
// host (WebMessageReceived) and hears its answers (PostWebMessageAsJson). The runtime moves the
// window itself over CSS app-region where it supports it.
({
  connect(receive) {
    const webview = window.chrome && window.chrome.webview;
    if (window.top !== window || !webview) return null;
    webview.addEventListener("message", (event) => receive(event.data));
    return Promise.resolve((message) => webview.postMessage(message));
  },
  cssRegions: true,
})
