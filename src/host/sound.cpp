#include "host/sound.h"

#include "host/context.h"

namespace tarnwick::host {

void play_sound(HostContext& context, const std::string& sound_type) {
  context.threads.start_detached(
      [&processes = context.processes, player = context.sound_player, sound_type] {
        // Sounds are feedback only: a failed or missing player is not worth a word.
        (void)processes.run(player(sound_type));
      });
  context.log.write("[play_sound] Windows: Playing sound type: " + sound_type);
}

}  // namespace tarnwick::host
