/* The manufacturer list text, linked into the program as read-only bytes.
   Its size is ordalis_manufacturer_list_end - ordalis_manufacturer_list_start; no zero byte
   follows it. */
    .section .rodata.ordalis_manufacturer_list,"a",@progbits
    .globl ordalis_manufacturer_list_start
    .type ordalis_manufacturer_list_start, @object
ordalis_manufacturer_list_start:
    .incbin "res/manufacturers.txt"
    .globl ordalis_manufacturer_list_end
    .type ordalis_manufacturer_list_end, @object
ordalis_manufacturer_list_end:
    .size ordalis_manufacturer_list_start, ordalis_manufacturer_list_end - ordalis_manufacturer_list_start
    .size ordalis_manufacturer_list_end, 0

    .section .note.GNU-stack,"",@progbits
