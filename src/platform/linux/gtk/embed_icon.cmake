# Writes a source that defines window_icon_png() with the bytes of ICON. Run as a script:
# cmake -DICON=<png> -DOUTPUT=<cpp> -P embed_icon.cmake
file(READ ${ICON} icon_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," icon_bytes "${icon_hex}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${ICON}.\n"
  "#include \"platform/linux/gtk/window_icon.h\"\n\n"
  "namespace tarnwick::linux_desktop {\n\n"
  "namespace {\nconstexpr char kIcon[] = {${icon_bytes}};\n}  // namespace\n\n"
  "std::string_view window_icon_png() {\n  return {kIcon, sizeof kIcon};\n}\n\n"
  "}  // namespace tarnwick::linux_desktop\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
