#include "platform/windows/win32_single_instance.h"

#include <sddl.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

namespace {

constexpr std::string_view kAcknowledgement = "ok\n";
// More than any request or answer: a peer that sends more without a line end is refused.
constexpr std::size_t kLineLimit = 64;
// How long either side waits for the other's line; both answer at once when they work.
constexpr DWORD kPeerPatienceMs = 2000;

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
      CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The SID of the user a process runs as, as text.
Result<std::wstring> process_user(HANDLE process) {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token))
    return system_failure("cannot read the process's token");
  const OwnedHandle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return system_failure("cannot read the token's user");
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return system_failure("cannot write the user's SID");
  const std::unique_ptr<void, LocalFreer> owned(text);
  return std::wstring(text);
}

// Whether the process with that id runs as `user`.
bool runs_as(ULONG process_id, const std::wstring& user) {
  const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process)
    return false;
  const Result<std::wstring> found = process_user(process.get());
  return found.ok() && found.value() == user;
}

// Security attributes that admit the one user alone.
class UserOnly {
 public:
  static Result<UserOnly> create(const std::wstring& user) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring text = L"D:P(A;;GA;;;" + user + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
      return system_failure("cannot make the security descriptor");
    return UserOnly(descriptor);
  }
  SECURITY_ATTRIBUTES* attributes() {
    attributes_ = {sizeof attributes_, descriptor_.get(), FALSE};
    return &attributes_;
  }

 private:
  explicit UserOnly(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {}
  std::unique_ptr<void, LocalFreer> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

enum class Io { Done, Ended, Failed };

// Waits for an overlapped operation that `started` (its call's answer) up to `limit_ms`, or until
// `stop` is set; a wait cut short cancels the operation. Answers the bytes moved when it is done.
std::pair<Io, DWORD> finish(HANDLE handle, OVERLAPPED& overlapped, BOOL started, DWORD limit_ms,
                            HANDLE stop) {
  if (const DWORD error = started ? ERROR_SUCCESS : GetLastError();
      !started && error != ERROR_IO_PENDING)
    return {error == ERROR_BROKEN_PIPE ? Io::Ended : Io::Failed, 0};
  const HANDLE waits[] = {overlapped.hEvent, stop};
  if (WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, limit_ms) != WAIT_OBJECT_0) {
    CancelIo(handle);
    DWORD ignored = 0;
    GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
    return {Io::Failed, 0};
  }
  DWORD bytes = 0;
  if (!GetOverlappedResult(handle, &overlapped, &bytes, FALSE))
    return {GetLastError() == ERROR_BROKEN_PIPE ? Io::Ended : Io::Failed, 0};
  return {Io::Done, bytes};
}

// Reads up to the peer's first line end, its end, a wait longer than the patience, or
// kLineLimit bytes, whichever comes first.
std::string read_line(HANDLE pipe, HANDLE event, HANDLE stop) {
  std::string text;
  while (text.find('\n') == std::string::npos && text.size() <= kLineLimit) {
    char buffer[kLineLimit];
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    const BOOL started = ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped);
    const auto [state, bytes] = finish(pipe, overlapped, started, kPeerPatienceMs, stop);
    if (state != Io::Done || bytes == 0)
      break;
    text.append(buffer, bytes);
  }
  return text;
}

bool write_all(HANDLE pipe, HANDLE event, std::string_view text, HANDLE stop) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  const BOOL started =
      WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &overlapped);
  const auto [state, bytes] = finish(pipe, overlapped, started, kPeerPatienceMs, stop);
  return state == Io::Done && bytes == text.size();
}

// One request to the running copy, answered by its acknowledgement; fails when nothing serves
// the pipe (yet), or when what serves it runs as another user.
Result<void> send_request(const InstanceNames& names, host::InstanceRequest request) {
  const OwnedHandle pipe(CreateFileW(names.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (pipe.get() == INVALID_HANDLE_VALUE)
    return system_failure("cannot open " + narrow(names.pipe));
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe.get(), &server) || !runs_as(server, names.user))
    return fail(narrow(names.pipe) + " is served by another user");
  const OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!write_all(pipe.get(), event.get(), host::request_line(request), nullptr))
    return system_failure("cannot send to " + narrow(names.pipe));
  if (read_line(pipe.get(), event.get(), nullptr) != kAcknowledgement)
    return fail("the running copy did not acknowledge the request");
  return {};
}

}  // namespace

Result<InstanceNames> instance_names(std::string_view identifier) {
  Result<std::wstring> user = process_user(GetCurrentProcess());
  if (!user)
    return Error{user.error()};
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
    return system_failure("cannot read the session");
  const std::wstring stem = wide(identifier) + L"-" + user.value();
  return InstanceNames{
      .mutex = L"Local\\" + stem,
      .pipe = L"\\\\.\\pipe\\" + stem + L"-" + std::to_wstring(session),
      .user = user.value(),
  };
}

Win32SingleInstance::Win32SingleInstance(Options options) : options_(std::move(options)) {}

Win32SingleInstance::~Win32SingleInstance() {
  if (server_.joinable()) {
    SetEvent(stop_);
    server_.join();
  }
  HandleCloser close;
  close(pipe_);
  close(stop_);
  // Let go by its owner (the thread that claimed), so a waiting start sees it free at once.
  if (mutex_ != nullptr)
    ReleaseMutex(mutex_);
  close(mutex_);
}

Result<host::InstanceClaim> Win32SingleInstance::claim(host::InstanceRequest request) {
  const Result<InstanceNames> names = instance_names(options_.identifier);
  if (!names)
    return Error{names.error()};
  Result<UserOnly> security = UserOnly::create(names.value().user);
  if (!security)
    return Error{security.error()};
  // Owned by the claiming thread from the start: a start asked to wait for this copy's end waits
  // on it, released or abandoned as this copy ends.
  OwnedHandle mutex(CreateMutexW(security.value().attributes(), TRUE, names.value().mutex.c_str()));
  if (!mutex)
    return system_failure("cannot create the mutex " + narrow(names.value().mutex));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    mutex_name_ = names.value().mutex;
    return host::hand_over(options_.clock, options_.reach_within,
                           [&names, request] { return send_request(names.value(), request); });
  }

  // The first instance, kept for the program's life: the name stays this copy's.
  OwnedHandle pipe(
      CreateNamedPipeW(names.value().pipe.c_str(),
                       PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       1, kLineLimit, kLineLimit, 0, security.value().attributes()));
  if (pipe.get() == INVALID_HANDLE_VALUE)
    return system_failure("cannot create the pipe " + narrow(names.value().pipe));
  OwnedHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop)
    return system_failure("cannot create an event");
  user_ = names.value().user;
  mutex_ = mutex.release();
  pipe_ = pipe.release();
  stop_ = stop.release();
  server_ = std::thread([this] { serve(); });
  return host::InstanceClaim{host::InstanceRole::First, ""};
}

void Win32SingleInstance::serve() {
  const OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const BOOL started = ConnectNamedPipe(pipe_, &overlapped);
    // A client that came before the call is connected already, and no event tells of it.
    if (started || GetLastError() != ERROR_PIPE_CONNECTED) {
      const auto [state, bytes] = finish(pipe_, overlapped, started, INFINITE, stop_);
      if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0)
        return;
      if (state != Io::Done) {
        // A client that came and went before it was served.
        DisconnectNamedPipe(pipe_);
        continue;
      }
    }
    const std::string request = read_line(pipe_, event.get(), stop_);
    // Cut short by the guard going: nothing was refused.
    if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0)
      return;
    const std::optional<host::InstanceRequest> asked = host::parse_request(request);
    bool acknowledged = false;
    ULONG client = 0;
    if (!asked) {
      options_.log.write(host::refused_request(request.size()));
    } else if (!GetNamedPipeClientProcessId(pipe_, &client) || !runs_as(client, user_)) {
      options_.log.write("[Instance] Refused a request from another user");
    } else if (write_all(pipe_, event.get(), kAcknowledgement, stop_)) {
      acknowledged = true;
      // Disconnecting drops what the client has not read yet: wait for it to close first.
      read_line(pipe_, event.get(), stop_);
    }
    DisconnectNamedPipe(pipe_);
    if (acknowledged)
      deliver(*asked);
  }
}

void Win32SingleInstance::deliver(host::InstanceRequest request) {
  if (RequestHandler on_request = requests_.arrive(request))
    options_.to_main_loop([on_request = std::move(on_request), request] { on_request(request); });
}

void Win32SingleInstance::on_request(RequestHandler on_request) {
  if (mutex_ == nullptr)
    return;
  for (const host::InstanceRequest waiting : requests_.listen(on_request))
    options_.to_main_loop([on_request, waiting] { on_request(waiting); });
}

Result<bool> Win32SingleInstance::other_copy_holds_claim() {
  if (mutex_name_.empty())
    return fail("no other copy was found");
  const OwnedHandle mutex(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, mutex_name_.c_str()));
  if (!mutex) {
    // The mutex went with the last process that had it open.
    if (GetLastError() == ERROR_FILE_NOT_FOUND)
      return false;
    return system_failure("cannot open the mutex " + narrow(mutex_name_));
  }
  switch (WaitForSingleObject(mutex.get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      // Taken for a moment and let go at once: taken means nobody holds it.
      ReleaseMutex(mutex.get());
      return false;
    case WAIT_TIMEOUT:
      return true;
    default:
      return system_failure("cannot wait on the mutex " + narrow(mutex_name_));
  }
}

}  // namespace tarnwick::windows
