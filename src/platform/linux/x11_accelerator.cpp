#include "platform/linux/x11_accelerator.h"

#include <X11/keysym.h>

#include <variant>

#include "host/accelerator.h"

namespace tarnwick::x11 {

namespace {

unsigned mask_of(unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & host::kControl)
    mask |= ControlMask;
  if (modifiers & host::kAlt)
    mask |= Mod1Mask;
  if (modifiers & host::kShift)
    mask |= ShiftMask;
  if (modifiers & host::kSuper)
    mask |= Mod4Mask;
  return mask;
}

// The keysym of one character: Latin-1 characters are their own keysyms, others are Unicode
// keysyms. Letters stand for their key, so they become lower case.
KeySym character_keysym(char32_t character) {
  if (character >= U'A' && character <= U'Z')
    character = character - U'A' + U'a';
  if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF))
    return character;
  return 0x01000000 | character;
}

KeySym named_keysym(host::NamedKey key) {
  using host::NamedKey;
  switch (key) {
    case NamedKey::Tab:
      return XK_Tab;
    case NamedKey::Enter:
      return XK_Return;
    case NamedKey::Backspace:
      return XK_BackSpace;
    case NamedKey::Delete:
      return XK_Delete;
    case NamedKey::Insert:
      return XK_Insert;
    case NamedKey::Home:
      return XK_Home;
    case NamedKey::End:
      return XK_End;
    case NamedKey::PageUp:
      return XK_Prior;
    case NamedKey::PageDown:
      return XK_Next;
    case NamedKey::Escape:
      return XK_Escape;
    case NamedKey::Up:
      return XK_Up;
    case NamedKey::Down:
      return XK_Down;
    case NamedKey::Left:
      return XK_Left;
    case NamedKey::Right:
      return XK_Right;
    case NamedKey::PrintScreen:
      return XK_Print;
  }
  return NoSymbol;
}

struct KeysymOf {
  KeySym operator()(char32_t character) const { return character_keysym(character); }
  KeySym operator()(host::NamedKey key) const { return named_keysym(key); }
  KeySym operator()(host::FunctionKey key) const {
    return XK_F1 + static_cast<KeySym>(key.number - 1);
  }
};

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Result<host::ParsedAccelerator> parsed = host::parse_accelerator(text);
  if (!parsed)
    return Error{parsed.error()};
  return Accelerator{mask_of(parsed.value().modifiers), std::visit(KeysymOf{}, parsed.value().key)};
}

}  // namespace tarnwick::x11
