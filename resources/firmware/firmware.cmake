# ovra_embed_firmware(<target>): embeds the analyzers' signal-processor
# firmware images into <target> under their resource names.
set(OVRA_FIRMWARE_DIR ${CMAKE_CURRENT_LIST_DIR})
function(ovra_embed_firmware target)
  set(args)
  foreach(name DSPFirmwareArvel DSPFirmwareCorvat DSPFirmwareFenno DSPFirmwareHollinv1 DSPFirmwareGorsa
               DSPFirmwareBrennv1 DSPFirmwareBrennv2 DSPFirmwareHollinv2 DSPFirmwareEstrel)
    list(APPEND args ${name} ${OVRA_FIRMWARE_DIR}/${name}.txt)
  endforeach()
  ovra_embed_resources(${target} ${args})
endfunction()
