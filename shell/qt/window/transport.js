// The Qt WebEngine transport of the shell's runtime script (shell/core/window/runtime.js):
// Qt's web channel, whose client (QWebChannel) comes before the script. Only a top-level page
// of the host's views has qt.webChannelTransport; on it the shell publishes the call bridge as
// morvexBridge (Bridge::kChannelName). Qt WebEngine does not move the window over CSS
// app-region: the bridge's startMove does.
({
  connect(receive) {
    const transport = window.qt && window.qt.webChannelTransport;
    if (!transport) return null;
    return new Promise((resolve, reject) => {
      new QWebChannel(transport, (channel) => {
        const host = channel.objects.morvexBridge;
        if (!host) {
          reject(new Error("no call bridge in this view"));
          return;
        }
        host.answered.connect((id, error) => receive({ id, error }));
        resolve((message) => {
          if (message.move) host.startMove();
          else host.call(message.id, message.call);
        });
      });
    });
  },
  cssRegions: false,
})
