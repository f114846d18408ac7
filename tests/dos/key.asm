; KEY.COM: puts one key (Esc) into the BIOS keyboard buffer, as if it had been pressed, so that
; the next program finds it waiting.
        cpu     8086
        org     100h
        mov     ah, 05h
        mov     cx, 011Bh
        int     16h
        mov     ax, 4C00h
        int     21h
