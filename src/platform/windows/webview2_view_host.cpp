#include "platform/windows/webview2_view_host.h"

#include <objbase.h>
#include <shlwapi.h>

#include <mutex>
#include <utility>

#include "host/bridge.h"
#include "host/view_rules.h"
#include "platform/windows/com_handler.h"
#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

using Microsoft::WRL::ComPtr;

struct WebView2ViewHost::View {
  // Every page of a window gets a new id, so an answer or a late controller for a page that has
  // gone is dropped.
  std::uint64_t id = 0;
  HWND window = nullptr;
  std::string label;
  std::string address;
  // Its controller has been asked for and has not come yet.
  bool creating = false;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> web_view;
  // The page has loaded: scripts run in it at once; before, they wait here in order.
  bool loaded = false;
  std::vector<std::string> waiting_scripts;
};

struct WebView2ViewHost::Poster {
  // Null once the host has gone. Written on the main thread only, under the lock.
  WebView2ViewHost* host = nullptr;
  std::mutex mutex;
};

namespace {

// What WebView2 reports comes on the main thread: the host, if it is still there.
template <typename Work>
void with_host(const std::shared_ptr<WebView2ViewHost::Poster>& poster, Work work) {
  if (poster->host != nullptr)
    work(*poster->host);
}

// "<what>: <the system's message>" for a failed COM call.
Result<void> checked(HRESULT result, std::string_view what) {
  if (SUCCEEDED(result))
    return {};
  return system_failure(what, static_cast<DWORD>(result));
}

// A string WebView2 handed out, which the caller frees.
std::string take(LPWSTR text) {
  if (text == nullptr)
    return {};
  std::string taken = narrow(text);
  CoTaskMemFree(text);
  return taken;
}

// Adds a handler to one of the web view's events. The token is not kept: closing the controller
// ends every handler.
template <typename Handler, typename Body>
HRESULT listen(ICoreWebView2* web_view,
               HRESULT (ICoreWebView2::*add)(Handler*, EventRegistrationToken*), const IID& iid,
               Body body) {
  EventRegistrationToken token{};
  return (web_view->*add)(make_handler<Handler>(iid, std::move(body)).Get(), &token);
}

// Reads a text property of a COM object: its value, or the failure's text.
template <typename Getter>
Result<std::string> read_text(Getter getter, std::string_view what) {
  LPWSTR text = nullptr;
  const HRESULT result = getter(&text);
  std::string value = take(text);
  if (Result<void> read = checked(result, what); !read)
    return fail(read.error());
  return value;
}

// Developer tools and the engine's default context menu (reload, back, inspect) only in a
// developer's build.
Result<void> apply_settings(ICoreWebView2& web_view, bool developer_tools) {
  ComPtr<ICoreWebView2Settings> settings;
  if (auto got =
          checked(web_view.get_Settings(&settings), "the web view's settings cannot be read");
      !got) {
    return got;
  }
  const BOOL offered = developer_tools ? TRUE : FALSE;
  if (auto set =
          checked(settings->put_AreDevToolsEnabled(offered), "the developer tools cannot be set");
      !set) {
    return set;
  }
  return checked(settings->put_AreDefaultContextMenusEnabled(offered),
                 "the context menu cannot be set");
}

}  // namespace

WebView2ViewHost::WebView2ViewHost(Options options)
    : options_(std::move(options)), poster_(std::make_shared<Poster>()) {
  poster_->host = this;
}

WebView2ViewHost::~WebView2ViewHost() {
  {
    std::lock_guard lock(poster_->mutex);
    poster_->host = nullptr;
  }
  for (auto& [window, view] : views_)
    close(*view);
}

void WebView2ViewHost::report(std::string_view label, std::string_view what) {
  options_.log.write("[Shell] " + std::string(label) + ": " + std::string(what));
}

WebView2ViewHost::View* WebView2ViewHost::find(std::uint64_t id) {
  for (auto& [window, view] : views_) {
    if (view->id == id)
      return view.get();
  }
  return nullptr;
}

Result<void> WebView2ViewHost::load(HWND window, std::string_view label, std::string_view address) {
  release(window);
  auto owned = std::make_unique<View>();
  View& view = *owned;
  view.id = next_id_++;
  view.window = window;
  view.label = std::string(label);
  view.address = std::string(address);
  views_.emplace(window, std::move(owned));

  Result<void> started;
  switch (environment_state_) {
    case EnvironmentState::Absent:
      started = create_environment();
      break;
    case EnvironmentState::Creating:
      break;  // its controller is asked for once the environment is there
    case EnvironmentState::Ready:
      started = create_controller(view);
      break;
    case EnvironmentState::Failed:
      started = fail("The web views cannot be shown: their environment could not be made");
      break;
  }
  if (!started)
    views_.erase(window);
  return started;
}

Result<void> WebView2ViewHost::create_environment() {
  environment_state_ = EnvironmentState::Creating;
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [poster = poster_](HRESULT result, ICoreWebView2Environment* environment) {
        with_host(poster,
                  [&](WebView2ViewHost& host) { host.on_environment(result, environment); });
        return S_OK;
      });
  const HRESULT result = options_.create_environment(nullptr, options_.user_data_folder.c_str(),
                                                     nullptr, completed.Get());
  if (FAILED(result)) {
    environment_state_ = EnvironmentState::Failed;
    return system_failure("The web views cannot be shown: their environment cannot be made",
                          static_cast<DWORD>(result));
  }
  return {};
}

void WebView2ViewHost::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) {
    environment_state_ = EnvironmentState::Failed;
    options_.log.write(
        "[Shell] The web views cannot be shown: their environment could not be made (" +
        system_text(static_cast<DWORD>(result)) + ")");
    return;
  }
  environment_ = environment;
  environment_state_ = EnvironmentState::Ready;
  for (auto& [window, view] : views_) {
    if (view->controller || view->creating)
      continue;
    if (Result<void> asked = create_controller(*view); !asked)
      report(view->label, asked.error());
  }
}

Result<void> WebView2ViewHost::create_controller(View& view) {
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [poster = poster_, id = view.id](HRESULT result, ICoreWebView2Controller* controller) {
        // With the host gone the program is ending, and its web views with it.
        with_host(poster,
                  [&](WebView2ViewHost& host) { host.on_controller(id, result, controller); });
        return S_OK;
      });
  if (Result<void> asked =
          checked(environment_->CreateCoreWebView2Controller(view.window, completed.Get()),
                  "the web view cannot be made");
      !asked) {
    return asked;
  }
  view.creating = true;
  return {};
}

void WebView2ViewHost::on_controller(std::uint64_t id, HRESULT result,
                                     ICoreWebView2Controller* controller) {
  View* view = find(id);
  if (view == nullptr) {
    // Released (or its window gone) while it was being made.
    if (controller != nullptr) {
      if (auto closed = checked(controller->Close(), "a released web view cannot be closed");
          !closed) {
        options_.log.write("[Shell] " + closed.error());
      }
    }
    return;
  }
  view->creating = false;
  if (FAILED(result) || controller == nullptr) {
    report(view->label,
           "the web view cannot be made (" + system_text(static_cast<DWORD>(result)) + ")");
    return;
  }
  view->controller = controller;
  if (Result<void> attached = attach(*view); !attached) {
    report(view->label, attached.error());
    close(*view);
  }
}

Result<void> WebView2ViewHost::attach(View& view) {
  if (auto got = checked(view.controller->get_CoreWebView2(&view.web_view),
                         "the web view cannot be reached");
      !got) {
    return got;
  }
  // Until the page's first frame the view wears the page's own background, not white.
  ComPtr<ICoreWebView2Controller2> controller2;
  Result<void> painted =
      checked(view.controller->QueryInterface(IID_ICoreWebView2Controller2,
                                              reinterpret_cast<void**>(controller2.GetAddressOf())),
              "the page's background cannot be set");
  if (painted) {
    const host::Rgb background = host::page_background(view.address);
    painted = checked(controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{
                          255, background.red, background.green, background.blue}),
                      "the page's background cannot be set");
  }
  if (!painted)
    report(view.label, painted.error());
  if (Result<void> settled = apply_settings(*view.web_view.Get(), options_.developer_tools);
      !settled) {
    return settled;
  }

  ICoreWebView2* web_view = view.web_view.Get();
  const std::uint64_t id = view.id;
  // Each event finds its view again by id: a released page's events find nothing.
  const auto on_view = [poster = poster_, id](auto member) {
    return [poster, id, member](ICoreWebView2*, auto* args) {
      with_host(poster, [&](WebView2ViewHost& host) {
        if (View* found = host.find(id); found != nullptr)
          (host.*member)(*found, args);
      });
      return S_OK;
    };
  };
  const std::wstring filter = wide(std::string(host::kWindowsAssetOrigin) + "/*");
  const std::pair<HRESULT, const char*> steps[] = {
      {web_view->AddWebResourceRequestedFilter(filter.c_str(),
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
       "the program's pages cannot be served"},
      {listen(web_view, &ICoreWebView2::add_WebResourceRequested,
              IID_ICoreWebView2WebResourceRequestedEventHandler,
              [poster = poster_](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                with_host(poster, [&](WebView2ViewHost& host) { host.serve(args); });
                return S_OK;
              }),
       "the program's pages cannot be served"},
      {listen(web_view, &ICoreWebView2::add_WebMessageReceived,
              IID_ICoreWebView2WebMessageReceivedEventHandler,
              on_view(&WebView2ViewHost::on_message)),
       "the page's calls cannot be heard"},
      {listen(web_view, &ICoreWebView2::add_NavigationStarting,
              IID_ICoreWebView2NavigationStartingEventHandler,
              on_view(&WebView2ViewHost::on_navigation_starting)),
       "navigation cannot be watched"},
      {listen(web_view, &ICoreWebView2::add_NewWindowRequested,
              IID_ICoreWebView2NewWindowRequestedEventHandler,
              on_view(&WebView2ViewHost::on_new_window)),
       "new windows cannot be refused"},
      {listen(web_view, &ICoreWebView2::add_NavigationCompleted,
              IID_ICoreWebView2NavigationCompletedEventHandler,
              on_view(&WebView2ViewHost::on_loaded)),
       "the page's load cannot be watched"},
      {listen(web_view, &ICoreWebView2::add_ProcessFailed,
              IID_ICoreWebView2ProcessFailedEventHandler,
              on_view(&WebView2ViewHost::on_process_failed)),
       "the web process cannot be watched"},
  };
  for (const auto& [result, what] : steps) {
    if (auto done = checked(result, what); !done)
      return done;
  }
  place(view);
  return checked(web_view->Navigate(wide(view.address).c_str()),
                 "the page " + view.address + " cannot be opened");
}

void WebView2ViewHost::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (auto got = checked(args->get_Request(&request), "a page request cannot be read"); !got) {
    options_.log.write("[Shell] " + got.error());
    return;
  }
  Result<std::string> address = read_text([&](LPWSTR* text) { return request->get_Uri(text); },
                                          "a page request cannot be read");
  if (!address) {
    options_.log.write("[Shell] " + address.error());
    return;
  }
  const host::AssetResponse answer =
      host::serve_address(options_.assets, host::kWindowsAssetOrigin, address.value(),
                          options_.content_security_policy);
  ComPtr<IStream> body;
  body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                static_cast<UINT>(answer.body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  Result<void> answered =
      body
          ? checked(environment_->CreateWebResourceResponse(
                        body.Get(), answer.status, wide(host::reason_phrase(answer.status)).c_str(),
                        wide(answer.header_lines()).c_str(), &response),
                    "the page " + address.value() + " cannot be answered")
          : Result<void>(
                fail("the page " + address.value() + " cannot be answered: out of memory"));
  if (answered)
    answered = checked(args->put_Response(response.Get()),
                       "the page " + address.value() + " cannot be answered");
  if (!answered)
    options_.log.write("[Shell] " + answered.error());
}

void WebView2ViewHost::on_message(View& view, ICoreWebView2WebMessageReceivedEventArgs* args) {
  // The page posts JSON texts; anything else is no call.
  Result<std::string> message =
      read_text([&](LPWSTR* text) { return args->TryGetWebMessageAsString(text); },
                "a message that is not text was ignored");
  if (!message) {
    report(view.label, message.error());
    return;
  }
  // Where WebView2 says the message came from, never what the page says about itself.
  Result<std::string> source = read_text([&](LPWSTR* text) { return args->get_Source(text); },
                                         "a message whose page is unknown was ignored");
  if (!source) {
    report(view.label, source.error());
    return;
  }
  host::handle_view_message(
      options_.dispatcher, host::kWindowsAssetOrigin, host::ViewSource{view.label, source.value()},
      message.value(), [poster = poster_, id = view.id](std::string answer) {
        // From a worker thread, or at once: either way the page hears it from the main thread,
        // after this message's handling.
        std::lock_guard lock(poster->mutex);
        if (poster->host == nullptr)
          return;
        poster->host->main_.post([poster, id, answer = std::move(answer)] {
          with_host(poster, [&](WebView2ViewHost& host) { host.answer(id, answer); });
        });
      });
}

void WebView2ViewHost::answer(std::uint64_t id, const std::string& message) {
  // The page may have gone (a closed popup) while its command ran: the answer is dropped.
  if (View* view = find(id); view != nullptr)
    execute(*view, host::receive_script(message));
}

void WebView2ViewHost::on_navigation_starting(View& view,
                                              ICoreWebView2NavigationStartingEventArgs* args) {
  Result<std::string> address =
      read_text([&](LPWSTR* text) { return args->get_Uri(text); }, "a navigation cannot be read");
  // What cannot be read is not let through either.
  if (address && host::allow_navigation(options_.log, host::kWindowsAssetOrigin, view.label,
                                        address.value())) {
    return;
  }
  if (!address)
    report(view.label, address.error() + "; refused");
  if (auto refused = checked(args->put_Cancel(TRUE), "a navigation cannot be refused"); !refused)
    report(view.label, refused.error());
}

void WebView2ViewHost::on_new_window(View& view, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled without a window of ours: none opens.
  if (auto refused = checked(args->put_Handled(TRUE), "a new window cannot be refused"); !refused)
    report(view.label, refused.error());
  Result<std::string> address =
      read_text([&](LPWSTR* text) { return args->get_Uri(text); }, "a link cannot be read");
  BOOL clicked = FALSE;
  if (auto asked = checked(args->get_IsUserInitiated(&clicked), "a link cannot be read");
      !address || !asked) {
    report(view.label, (address ? asked.error() : address.error()) + "; not opened");
    return;
  }
  host::refuse_new_window(options_.dispatcher, options_.log, view.label, address.value(),
                          clicked != FALSE);
}

void WebView2ViewHost::on_loaded(View& view, ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  Result<void> read = checked(args->get_IsSuccess(&success), "the page's load cannot be read");
  if (read && !success)
    read = checked(args->get_WebErrorStatus(&status), "the page's load cannot be read");
  if (!read) {
    report(view.label, read.error());
  } else if (success) {
    report(view.label, "loaded " + view.address);
  } else if (status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
    // A refused navigation ends cancelled, and the page it left stays: that is no failure.
    report(view.label, "the page " + view.address + " did not load (WebView2 status " +
                           std::to_string(static_cast<int>(status)) + ")");
  }
  view.loaded = true;
  for (const std::string& script : std::exchange(view.waiting_scripts, {}))
    execute(view, script);
}

void WebView2ViewHost::on_process_failed(View& view, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  if (auto read = checked(args->get_ProcessFailedKind(&kind), "a failed web process"); !read) {
    report(view.label, read.error());
    return;
  }
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // Every view went with the runtime's main process: all of them are made again, in a new
    // environment, from what the engine keeps.
    if (environment_state_ != EnvironmentState::Ready)
      return;
    options_.log.write("[Shell] The web view runtime ended; the views are made again");
    environment_.Reset();
    for (auto& [window, other] : views_) {
      other->controller.Reset();
      other->web_view.Reset();
      other->creating = false;
      other->loaded = false;
    }
    if (Result<void> started = create_environment(); !started)
      options_.log.write("[Shell] " + started.error());
    return;
  }
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
      kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
    // The view's state lives natively, so a fresh page picks up where it was.
    report(view.label, "the web process ended; reloading");
    view.loaded = false;
    if (auto reloaded = checked(view.web_view->Reload(), "the page cannot be reloaded"); !reloaded)
      report(view.label, reloaded.error());
  }
}

void WebView2ViewHost::execute(View& view, const std::string& script) {
  if (!view.loaded || !view.web_view) {
    view.waiting_scripts.push_back(script);
    return;
  }
  if (auto ran = checked(view.web_view->ExecuteScript(wide(script).c_str(), nullptr),
                         "a script cannot be run in the page");
      !ran) {
    report(view.label, ran.error());
  }
}

void WebView2ViewHost::place(View& view) {
  RECT client{};
  GetClientRect(view.window, &client);
  if (auto placed = checked(view.controller->put_Bounds(client), "the web view cannot be sized");
      !placed) {
    report(view.label, placed.error());
  }
}

void WebView2ViewHost::close(View& view) {
  if (!view.controller)
    return;
  if (auto closed = checked(view.controller->Close(), "the web view cannot be closed"); !closed)
    report(view.label, closed.error());
  view.controller.Reset();
  view.web_view.Reset();
}

void WebView2ViewHost::release(HWND window) {
  const auto found = views_.find(window);
  if (found == views_.end())
    return;
  close(*found->second);
  views_.erase(found);
}

void WebView2ViewHost::run_script(HWND window, std::string_view script) {
  if (const auto found = views_.find(window); found != views_.end())
    execute(*found->second, std::string(script));
}

void WebView2ViewHost::resize(HWND window) {
  if (const auto found = views_.find(window); found != views_.end() && found->second->controller)
    place(*found->second);
}

void WebView2ViewHost::focus(HWND window) {
  const auto found = views_.find(window);
  if (found == views_.end() || !found->second->controller)
    return;
  if (auto moved =
          checked(found->second->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC),
                  "the page cannot take the focus");
      !moved) {
    report(found->second->label, moved.error());
  }
}

}  // namespace tarnwick::windows
