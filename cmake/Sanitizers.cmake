# Adds -fsanitize flags to a target (and its link) when VEXLO_SANITIZE is set.
function(vexlo_apply_sanitizers target)
    if(VEXLO_SANITIZE)
        target_compile_options(${target} PUBLIC -fsanitize=${VEXLO_SANITIZE} -fno-omit-frame-pointer
            -fno-sanitize-recover=all)
        target_link_options(${target} PUBLIC -fsanitize=${VEXLO_SANITIZE})
    endif()
endfunction()
