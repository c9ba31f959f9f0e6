if(ORDALIS_SANITIZE)
    add_compile_options(-fsanitize=${ORDALIS_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${ORDALIS_SANITIZE})
endif()
