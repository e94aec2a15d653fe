// The page side of the window shell, loaded as a module from the in-app origin after Qt's web
// channel client (QWebChannel above). It gives the page one function to call the host,
//   window.morvex.call("morvex.WindowService.Minimise")  -> a promise,
// and moves the window when the primary button goes down on a drag region: an element whose
// style property --app-region is "drag" (the property inherits; "no-drag" takes a part out).

const transport = window.qt && window.qt.webChannelTransport;

// Only a top-level page of the host's windows has a transport; elsewhere calls are refused.
const bridge = new Promise((resolve, reject) => {
  if (!transport) {
    reject(new Error("no call bridge in this page"));
    return;
  }
  new QWebChannel(transport, (channel) => {
    const host = channel.objects.morvexBridge;
    if (!host) {
      reject(new Error("no call bridge in this view"));
      return;
    }
    host.answered.connect(settle);
    resolve(host);
  });
});
bridge.catch(() => {});

const pending = new Map();
let lastId = 0;

function settle(id, error) {
  const call = pending.get(id);
  if (!call) return;
  pending.delete(id);
  if (error) call.reject(new Error(error));
  else call.resolve();
}

function call(name) {
  return bridge.then((host) => new Promise((resolve, reject) => {
    const id = ++lastId;
    pending.set(id, { resolve, reject });
    host.call(id, String(name));
  }));
}

function isDragRegion(element) {
  for (let node = element; node; node = node.parentNode) {
    if (node.nodeType === Node.ELEMENT_NODE) {
      return getComputedStyle(node).getPropertyValue("--app-region").trim() === "drag";
    }
  }
  return false;
}

window.addEventListener("mousedown", (event) => {
  if (event.button !== 0 || event.detail > 1 || !isDragRegion(event.target)) return;
  event.preventDefault();
  bridge.then((host) => host.startMove(), () => {});
}, true);

Object.defineProperty(window, "morvex", {
  value: Object.freeze({ call }),
  enumerable: true,
});
