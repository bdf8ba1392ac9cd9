# ovra_embed_key_icons(<target>): embeds the soft keys' icons into <target>,
# each under "KeyIcon-<name>" (<name>: the key's caption without blanks).
# The pictures are drawn by tools/make_key_icons.py; run it after changing
# one and commit the PNG files with it.
set(OVRA_KEY_ICON_DIR ${CMAKE_CURRENT_LIST_DIR})
function(ovra_embed_key_icons target)
  set(args)
  foreach(name RecallState SaveState SaveData AddMarker DeleteMarker ReferenceMarker AddTrace DeleteTrace
               MemoryTrace DataMath AutoScale AutoRefValue AutoScaleAll InverseColor
               Calibration Average Marker Analysis Files Print Display
               Stimulus Trigger Scale Channels Trace System Devices MenuSize TriggerEvent)
    list(APPEND args KeyIcon-${name} ${OVRA_KEY_ICON_DIR}/${name}.png)
  endforeach()
  ovra_embed_resources(${target} ${args})
endfunction()
