if(ORDALIS_SANITIZE)
    add_compile_options(-fsanitize=${ORDALIS_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${ORDALIS_SANITIZE})
    # The sanitizers' own advice: -O1 keeps reports exact and the build about twice as fast as
    # -O2 with full debugging information; line tables are all a report's stack needs.
    add_compile_options(-O1 -g1)
endif()
