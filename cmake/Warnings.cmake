function(ordalis_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
        -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
        -Wformat=2 -Wimplicit-fallthrough)
    if(ORDALIS_SANITIZE)
        # GCC's flow analysis gives false maybe-uninitialized warnings inside the standard
        # library when sanitizers instrument it.
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
    if(ORDALIS_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PRIVATE _GLIBCXX_ASSERTIONS)
endfunction()
