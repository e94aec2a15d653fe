#include "shell/webview2/window/ui_thread.h"

#include "shell/webview2/window/window_procedure.h"

namespace shell::webview2 {

namespace {
constexpr UINT kServe = WM_APP + 10;
constexpr wchar_t kClassName[] = L"morvex.handover";
}  // namespace

UiThread::UiThread() : threadId_(GetCurrentThreadId()) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure<UiThread, &UiThread::handleMessage>;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            windowClass.hInstance, this);
}

UiThread::~UiThread() {
  close();
  if (window_) DestroyWindow(window_);
}

bool UiThread::onUiThread() const { return GetCurrentThreadId() == threadId_; }

bool UiThread::queue(std::shared_ptr<Job> job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
  }
  PostMessageW(window_, kServe, 0, 0);
  return true;
}

void UiThread::run(const std::function<void()>& work) {
  if (onUiThread()) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
    }
    work();
    return;
  }
  auto job = std::make_shared<Job>();
  job->work = [&work] { work(); };
  auto finished = job->done.get_future();
  if (!queue(std::move(job))) return;
  finished.wait();
}

void UiThread::post(std::function<void()> work) {
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  (void)queue(std::move(job));
}

void UiThread::serve() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job->work();
    job->done.set_value();
  }
}

void UiThread::close() {
  std::deque<std::shared_ptr<Job>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
  }
  for (auto& job : dropped) job->done.set_value();
}

LRESULT UiThread::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kServe) {
    serve();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace shell::webview2
