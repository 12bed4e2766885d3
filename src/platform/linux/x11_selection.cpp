#include "platform/linux/x11_selection.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <memory>

#include "core/text.h"

namespace tarnwick::x11 {

namespace {

// The selection's name for a message; asked of the server only when a read fails.
std::string name_of(Display* display, Atom selection) {
  if (selection == XA_PRIMARY)
    return "PRIMARY";
  const std::unique_ptr<char, int (*)(void*)> name(XGetAtomName(display, selection), XFree);
  return name != nullptr ? name.get() : "selection " + std::to_string(selection);
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string utf8;
  utf8.reserve(latin1.size());
  for (const char c : latin1)
    text::append_utf8(utf8, static_cast<unsigned char>(c));
  return utf8;
}

}  // namespace

SelectionReader::SelectionReader(Connection& connection, std::chrono::milliseconds timeout,
                                 std::size_t max_bytes)
    : display_(connection.display()),
      timeout_(timeout),
      max_bytes_(max_bytes),
      utf8_string_(connection.atom("UTF8_STRING")),
      incr_(connection.atom("INCR")),
      target_property_(connection.atom("TARNWICK_SELECTION")) {
  // Property changes: the server's time for a stamped request, and each chunk of a large text.
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  requestor_ = XCreateWindow(display_, connection.root(), -10, -10, 1, 1, 0, 0, InputOnly,
                             CopyFromParent, CWEventMask, &attributes);
  XFlush(display_);
}

SelectionReader::~SelectionReader() {
  XDestroyWindow(display_, requestor_);
  XFlush(display_);
}

Window SelectionReader::owner(Atom selection) const {
  return XGetSelectionOwner(display_, selection);
}

template <typename Wanted>
SelectionReader::Wait SelectionReader::await(Wanted wanted, XEvent& event) {
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  while (true) {
    while (XPending(display_) > 0) {
      XNextEvent(display_, &event);
      if (wanted(event))
        return Wait::kEvent;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return Wait::kTimeOut;
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    // Xlib would end the process on a read from a connection the server closed.
    if (poll(&connection, 1, static_cast<int>(left.count())) > 0 &&
        (connection.revents & (POLLERR | POLLHUP)) != 0) {
      return Wait::kLost;
    }
  }
}

Error SelectionReader::not_answered(Wait wait, Atom selection) const {
  if (wait == Wait::kLost) {
    return fail("The connection to the X server was lost while reading the " +
                name_of(display_, selection) + " selection");
  }
  return fail("The owner of the " + name_of(display_, selection) +
              " selection did not answer within " + std::to_string(timeout_.count()) + " ms");
}

Result<std::optional<std::string>> SelectionReader::read(Atom selection) {
  // A stamped request: an answer to an earlier request that timed out is told apart by its time.
  const Time stamp = server_time(display_, requestor_);
  Result<std::optional<std::string>> text = convert(selection, utf8_string_, stamp);
  if (!text || text.value())
    return text;
  return convert(selection, XA_STRING, stamp);
}

Result<std::optional<std::string>> SelectionReader::convert(Atom selection, Atom target,
                                                            Time stamp) {
  XDeleteProperty(display_, requestor_, target_property_);
  XConvertSelection(display_, selection, target, target_property_, requestor_, stamp);
  XFlush(display_);
  XEvent event;
  const Wait wait = await(
      [&](const XEvent& candidate) {
        const XSelectionEvent& answer = candidate.xselection;
        return candidate.type == SelectionNotify && answer.requestor == requestor_ &&
               answer.selection == selection && answer.target == target &&
               (answer.time == stamp || answer.time == CurrentTime);
      },
      event);
  if (wait != Wait::kEvent)
    return not_answered(wait, selection);
  if (event.xselection.property == None)
    return std::optional<std::string>{};

  Atom type = None;
  Result<std::string> bytes = take_property(selection, type);
  if (bytes && type == incr_)
    bytes = receive_chunks(selection, type);
  if (!bytes)
    return Error{bytes.error()};
  return std::optional<std::string>(type == XA_STRING ? latin1_to_utf8(bytes.value())
                                                      : text::utf8_lossy(bytes.value()));
}

Result<std::string> SelectionReader::receive_chunks(Atom selection, Atom& type) {
  std::string text;
  while (true) {
    XEvent event;
    const Wait wait = await(
        [&](const XEvent& candidate) {
          return candidate.type == PropertyNotify && candidate.xproperty.window == requestor_ &&
                 candidate.xproperty.atom == target_property_ &&
                 candidate.xproperty.state == PropertyNewValue;
        },
        event);
    if (wait != Wait::kEvent)
      return not_answered(wait, selection);
    Atom chunk_type = None;
    Result<std::string> chunk = take_property(selection, chunk_type);
    if (!chunk)
      return chunk;
    if (chunk.value().empty())
      return text;
    type = chunk_type;
    if (text.size() + chunk.value().size() > max_bytes_)
      return fail("The " + name_of(display_, selection) + " selection is too large to read");
    text += chunk.value();
  }
}

Result<std::string> SelectionReader::take_property(Atom selection, Atom& type) {
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // One item more than the limit tells a text at the limit from a larger one. The property is
  // deleted as it is read (whole): for an INCR transfer that asks for the next chunk.
  const long items = static_cast<long>(max_bytes_ / 4 + 1);
  const int status = XGetWindowProperty(display_, requestor_, target_property_, 0, items, True,
                                        AnyPropertyType, &type, &format, &count, &remaining, &data);
  const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (status != Success || type == None)
    return fail("The " + name_of(display_, selection) + " selection could not be read");
  if (remaining > 0 || (format == 8 && count > max_bytes_)) {
    XDeleteProperty(display_, requestor_, target_property_);
    return fail("The " + name_of(display_, selection) + " selection is too large to read");
  }
  // Text comes in bytes; the INCR property holds a size, which is not needed.
  if (format != 8 || count == 0)
    return std::string();
  return std::string(reinterpret_cast<const char*>(data), count);
}

}  // namespace tarnwick::x11
