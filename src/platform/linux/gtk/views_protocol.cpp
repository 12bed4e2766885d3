#include "platform/linux/gtk/views_protocol.h"

namespace tarnwick::linux_desktop {

Json window_spec_json(const host::WindowSpec& spec) {
  Json json = {{"label", spec.label},
               {"page", spec.page},
               {"width", spec.width},
               {"height", spec.height},
               {"decorated", spec.decorated},
               {"resizable", spec.resizable},
               {"always_on_top", spec.always_on_top},
               {"skip_taskbar", spec.skip_taskbar},
               {"visible", spec.visible},
               {"focused", spec.focused}};
  if (spec.title)
    json["title"] = *spec.title;
  if (spec.position)
    json["position"] = {{"x", spec.position->x}, {"y", spec.position->y}};
  return json;
}

host::WindowSpec window_spec_from(const Json& json) {
  host::WindowSpec spec;
  spec.label = json.value("label", "");
  spec.page = json.value("page", "");
  if (json.contains("title"))
    spec.title = json["title"].get<std::string>();
  spec.width = json.value("width", 0.0);
  spec.height = json.value("height", 0.0);
  spec.decorated = json.value("decorated", true);
  spec.resizable = json.value("resizable", true);
  spec.always_on_top = json.value("always_on_top", false);
  spec.skip_taskbar = json.value("skip_taskbar", false);
  spec.visible = json.value("visible", true);
  spec.focused = json.value("focused", true);
  if (json.contains("position"))
    spec.position =
        host::LogicalPoint{json["position"].value("x", 0.0), json["position"].value("y", 0.0)};
  return spec;
}

}  // namespace tarnwick::linux_desktop
