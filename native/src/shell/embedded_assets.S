/* The page's file table, included as it is by the assembler. */
    .section .rodata
    .balign 16
    .global velunara_assets_start
    .global velunara_assets_end
velunara_assets_start:
    .incbin "assets.bin"
velunara_assets_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
