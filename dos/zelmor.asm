; ZELMOR.COM: the DOS side of a Zelmor pass that the host runs.
;
; An event batch file runs it as it would run a DOS program:
;
;     ZELMOR 20:10:50
;     IF ERRORLEVEL 70 GOTO HELD
;
; It writes its command tail into a request file in the hand-off folder, waits for the host's
; reply, prints the text the reply carries (the final screen of the pass) and ends with the
; pass's exit code as its ERRORLEVEL.
;
; Environment:
;   ZELMORDIR  the hand-off folder that the host serves (default C:\)
;   ZELMORTO   how many seconds to wait for the reply, 1 to 65535 (default 900)
;
; Files in the hand-off folder (CP437 text, CR LF lines):
;   ZELMOR.RQT  the request while it is written; renamed to ZELMOR.REQ once it is whole, and only
;               when no other request is waiting there
;   ZELMOR.REQ  "ZELMOR <token>" and the command tail, a line each; the token is 8 hexadecimal
;               digits made from the clock, so that a reply to an earlier request is never taken
;               for this one
;   ZELMOR.RPY  the host's reply: "ZELMOR <token> <exit code>", the lines of the final screen,
;               and a ^Z byte that ends it; a reply without the ^Z at its end is not yet whole
;
; ERRORLEVEL: the pass's exit code (70 when it gave up on a file that another node held), or
;   252  the host refused the request (see the reply's text)
;   253  no reply within ZELMORTO seconds
;   254  a key (or Ctrl-C) ended the wait
;   255  the request could not be written, or ZELMORTO is not a number of seconds
;
; Waiting polls the folder twice a second and gives the time in between to DOS and the
; emulator (the multiplex idle call, else HLT until the next timer tick).

        cpu     8086
        org     100h

BUF_SIZE        equ 4096        ; the largest reply that is read (the host sends about 2 KB)
POLL_TICKS      equ 9           ; ticks between two looks at the folder (about 0.5 s)
TICKS_PER_DAY_LO equ 00B0h      ; the BIOS tick count wraps at midnight after 1800B0h ticks
TICKS_PER_DAY_HI equ 0018h
DEFAULT_WAIT    equ 900         ; seconds

EXIT_REFUSED    equ 252
EXIT_TIMEOUT    equ 253
EXIT_KEY        equ 254
EXIT_FAILED     equ 255

start:
        cld
        mov     di, bss_start           ; DOS leaves the memory past the image as it was
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        mov     ax, 2523h               ; Ctrl-C only marks the wait as ended; DOS restores
        mov     dx, on_break            ; the old handler when the program ends
        int     21h

        call    read_environment
        call    build_paths
        call    make_token
        call    read_tail

        mov     dx, reply_path          ; an old reply is never read as this one
        mov     ah, 41h
        int     21h
        call    write_request
        jnc     .written
        mov     si, msg_cannot_write
        call    print_folder_message
        mov     al, EXIT_FAILED
        jmp     finish
.written:
        call    read_ticks
        mov     [last_lo], ax
        mov     [last_hi], dx
        call    show_status
        call    poll                    ; a host that is quick answers before the first tick

wait_loop:
        cmp     byte [done], 0
        jne     have_reply
        call    idle
        mov     ah, 01h                 ; a key ends the wait
        int     16h
        jz      .no_key
        mov     ah, 00h
        int     16h
        jmp     stop_by_key
.no_key:
        cmp     byte [broken], 0
        jne     stop_by_key
        call    advance_clock
        ; time-out when elapsed >= the limit
        mov     ax, [elapsed_lo]
        mov     dx, [elapsed_hi]
        sub     ax, [limit_lo]
        sbb     dx, [limit_hi]
        jnc     stop_by_timeout
        call    show_status
        mov     ax, [elapsed_lo]
        sub     ax, [polled_at]
        cmp     ax, POLL_TICKS
        jb      wait_loop
        mov     ax, [elapsed_lo]
        mov     [polled_at], ax
        call    poll
        jmp     wait_loop

have_reply:
        call    clear_status
        mov     dx, reply_path
        mov     ah, 41h
        int     21h
        mov     dx, [text_start]        ; the reply's lines, without the header and the ^Z
        mov     cx, [text_end]
        sub     cx, dx
        mov     bx, 1
        mov     ah, 40h
        int     21h
        mov     al, [exit_code]
        jmp     finish

stop_by_key:
        call    clear_status
        mov     si, msg_key
        call    print_stdout
        call    withdraw
        mov     al, EXIT_KEY
        jmp     finish

stop_by_timeout:
        call    clear_status
        mov     si, msg_timeout_1
        call    print_stdout
        mov     ax, [wait_seconds]
        call    print_number
        mov     si, msg_timeout_2
        call    print_stdout
        call    withdraw
        mov     al, EXIT_TIMEOUT
        jmp     finish

finish:
        mov     ah, 4Ch
        int     21h

on_break:
        mov     byte [cs:broken], 1
        iret

; ---------------------------------------------------------------------------------------------
; The environment: ZELMORDIR into folder, ZELMORTO into the tick limit.
read_environment:
        mov     si, name_dir
        call    find_variable           ; es:di = the value, or carry
        jc      .default_dir
        mov     si, folder
        xor     cx, cx
.copy_dir:
        mov     al, [es:di]
        or      al, al
        jz      .dir_copied
        cmp     cx, 64
        jae     .dir_copied
        mov     [si], al
        inc     si
        inc     di
        inc     cx
        jmp     .copy_dir
.dir_copied:
        or      cx, cx
        jz      .default_dir
        mov     byte [si], 0
        jmp     .timeout
.default_dir:
        mov     word [folder], 'C:'     ; "C:\"
        mov     word [folder + 2], '\'
.timeout:
        push    ds
        pop     es
        mov     si, name_wait
        call    find_variable
        jnc     .parse_wait
        mov     ax, DEFAULT_WAIT
        jmp     .set_limit
.parse_wait:
        xor     ax, ax                  ; decimal digits, 1 to 65535, nothing else
        xor     cx, cx                  ; digits seen
.digit:
        mov     bl, [es:di]
        or      bl, bl
        jz      .digits_done
        sub     bl, '0'
        cmp     bl, 9
        ja      .bad_wait
        mov     dx, 10
        mul     dx
        jc      .bad_wait
        or      dx, dx
        jnz     .bad_wait
        xor     bh, bh
        add     ax, bx
        jc      .bad_wait
        inc     di
        inc     cx
        jmp     .digit
.digits_done:
        jcxz    .bad_wait
        or      ax, ax
        jz      .bad_wait
.set_limit:
        push    ds
        pop     es
        mov     [wait_seconds], ax
        mov     bx, 182                 ; 18.2 ticks a second
        mul     bx
        mov     bx, 10
        call    divide_long
        mov     [limit_lo], ax
        mov     [limit_hi], dx
        ret
.bad_wait:
        push    ds
        pop     es
        mov     si, msg_bad_wait
        call    print_stdout
        mov     al, EXIT_FAILED
        jmp     finish

; si = "NAME=" (zero-terminated). Returns es:di at the value, carry when it is not set.
find_variable:
        mov     es, [2Ch]
        xor     di, di
.entry:
        cmp     byte [es:di], 0
        je      .missing
        push    si
.compare:
        lodsb
        or      al, al
        jz      .found
        cmp     al, [es:di]
        jne     .next
        inc     di
        jmp     .compare
.found:
        pop     si
        clc
        ret
.next:
        pop     si
.skip:
        cmp     byte [es:di], 0
        je      .skipped
        inc     di
        jmp     .skip
.skipped:
        inc     di
        jmp     .entry
.missing:
        push    ds
        pop     es
        stc
        ret

; ---------------------------------------------------------------------------------------------
; The three file names: the folder, a backslash unless it ends in one or in a colon, the name.
build_paths:
        mov     di, request_path
        mov     si, name_request
        call    build_one
        mov     di, temp_path
        mov     si, name_temp
        call    build_one
        mov     di, reply_path
        mov     si, name_reply
        ; falls through
build_one:
        push    si
        mov     si, folder
        xor     al, al
.copy:
        mov     ah, al
        lodsb
        or      al, al
        jz      .end
        stosb
        jmp     .copy
.end:
        cmp     ah, '\'
        je      .name
        cmp     ah, ':'
        je      .name
        mov     al, '\'
        stosb
.name:
        pop     si
.name_copy:
        lodsb
        stosb
        or      al, al
        jnz     .name_copy
        ret

; ---------------------------------------------------------------------------------------------
; The token: the BIOS tick count, its high word mixed with the date.
make_token:
        call    read_ticks
        push    ax
        push    dx
        mov     ah, 2Ah
        int     21h                     ; dh = month, dl = day
        pop     ax
        xor     ax, dx
        mov     di, token
        call    hex_word
        pop     ax
        ; falls through
hex_word:
        mov     cx, 4
.digit:
        push    cx
        mov     cl, 4
        rol     ax, cl
        pop     cx
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .store
        add     al, 'A' - '9' - 1
.store:
        stosb
        pop     ax
        loop    .digit
        ret

; ---------------------------------------------------------------------------------------------
; The command tail without its leading and trailing blanks: tail_start, tail_length.
read_tail:
        mov     si, 81h
        xor     ch, ch
        mov     cl, [80h]
        cmp     cx, 127
        jbe     .skip
        mov     cx, 127
.skip:
        jcxz    .done
        cmp     byte [si], ' '
        je      .blank
        cmp     byte [si], 9
        jne     .trailing
.blank:
        inc     si
        dec     cx
        jmp     .skip
.trailing:
        mov     bx, si
        add     bx, cx
        cmp     byte [bx - 1], ' '
        je      .drop
        cmp     byte [bx - 1], 9
        jne     .done
.drop:
        dec     cx
        jnz     .trailing
.done:
        mov     [tail_start], si
        mov     [tail_length], cx
        ret

; ---------------------------------------------------------------------------------------------
; Writes ZELMOR.RQT whole. Carry on any failure.
write_request:
        mov     dx, temp_path
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .failed
        mov     bx, ax
        mov     dx, request_head
        mov     cx, request_head_length
        call    write_all
        jc      .close_failed
        mov     dx, [tail_start]
        mov     cx, [tail_length]
        call    write_all
        jc      .close_failed
        mov     dx, crlf
        mov     cx, 2
        call    write_all
        jc      .close_failed
        mov     ah, 3Eh
        int     21h
        ret
.close_failed:
        mov     ah, 3Eh
        int     21h
        mov     dx, temp_path
        mov     ah, 41h
        int     21h
.failed:
        stc
        ret

; bx = handle, ds:dx, cx bytes. Carry unless all were written.
write_all:
        jcxz    .ok
        push    cx
        mov     ah, 40h
        int     21h
        pop     cx
        jc      .out
        cmp     ax, cx
        jne     .short
.ok:
        clc
.out:
        ret
.short:
        stc
        ret

; ---------------------------------------------------------------------------------------------
; One look at the folder: places the request once no other one waits there, then looks for
; the reply. Sets done, exit_code, text_start and text_end when the reply is whole and ours.
poll:
        cmp     byte [placed], 0
        jne     .reply
        mov     dx, request_path        ; another request still waits: ours comes after it
        mov     ax, 4300h
        int     21h
        jnc     .out
        mov     dx, temp_path
        mov     di, request_path
        mov     ah, 56h
        int     21h
        jc      .cannot_place
        mov     byte [placed], 1
.out:
        ret
.cannot_place:
        call    clear_status
        mov     si, msg_cannot_write
        call    print_folder_message
        mov     dx, temp_path
        mov     ah, 41h
        int     21h
        mov     al, EXIT_FAILED
        jmp     finish
.reply:
        mov     dx, reply_path
        call    read_file               ; cx = bytes read
        jc      .out
        cmp     cx, request_head_length + 3
        jb      .out
        mov     bx, buffer
        add     bx, cx
        cmp     byte [bx - 1], 1Ah
        jne     .out
        mov     [text_end], bx
        dec     word [text_end]
        mov     si, buffer
        call    match_head              ; si after "ZELMOR <token>"
        jc      .out
        lodsb
        cmp     al, ' '
        jne     .out
        xor     ax, ax
        xor     cx, cx
.code:
        mov     bl, [si]
        sub     bl, '0'
        cmp     bl, 9
        ja      .code_done
        mov     dl, 10
        mul     dl
        xor     bh, bh
        add     ax, bx
        inc     si
        inc     cx
        cmp     cx, 3
        jbe     .code
        ret
.code_done:
        jcxz    .out
        cmp     ax, 255
        ja      .out
        cmp     word [si], 0A0Dh
        jne     .out
        add     si, 2
        cmp     si, [text_end]
        ja      .out
        mov     [text_start], si
        mov     [exit_code], al
        mov     byte [done], 1
        ret

; dx = path. Reads up to BUF_SIZE bytes into buffer: cx = bytes, carry when it cannot be read.
read_file:
        mov     ax, 3D00h
        int     21h
        jc      .out
        mov     bx, ax
        mov     dx, buffer
        mov     cx, BUF_SIZE
        mov     ah, 3Fh
        int     21h
        mov     cx, 0
        jc      .close
        mov     cx, ax
.close:
        pushf
        mov     ah, 3Eh
        int     21h
        popf
.out:
        ret

; si = text. Carry unless it begins with "ZELMOR <token>"; si after it.
match_head:
        mov     di, request_head
        mov     cx, request_head_length - 2
        repe    cmpsb
        jne     .no
        clc
        ret
.no:
        stc
        ret

; After an abort: the request is deleted when it is still ours and waiting, so the host never
; runs a pass that nobody waits for; says which it was.
withdraw:
        cmp     byte [placed], 0
        jne     .placed
        mov     dx, temp_path
        mov     ah, 41h
        int     21h
        jmp     .withdrawn
.placed:
        mov     dx, request_path
        call    read_file
        jc      .taken
        cmp     cx, request_head_length
        jb      .taken
        mov     si, buffer
        call    match_head
        jc      .taken
        mov     dx, request_path
        mov     ah, 41h
        int     21h
        jc      .taken
.withdrawn:
        mov     si, msg_withdrawn
        jmp     print_stdout
.taken:
        mov     si, msg_taken
        jmp     print_stdout

; ---------------------------------------------------------------------------------------------
; The clock. read_ticks: dx:ax = the BIOS tick count.
read_ticks:
        push    es
        xor     ax, ax
        mov     es, ax
        cli
        mov     ax, [es:046Ch]
        mov     dx, [es:046Eh]
        sti
        pop     es
        ret

; elapsed += ticks since the last call (across midnight too).
advance_clock:
        call    read_ticks
        push    ax
        push    dx
        sub     ax, [last_lo]
        sbb     dx, [last_hi]
        jnc     .add
        add     ax, TICKS_PER_DAY_LO
        adc     dx, TICKS_PER_DAY_HI
.add:
        add     [elapsed_lo], ax
        adc     [elapsed_hi], dx
        pop     word [last_hi]
        pop     word [last_lo]
        ret

; Gives the rest of this tick to DOS and the emulator.
idle:
        int     28h
        mov     ax, 1680h
        int     2Fh
        cmp     al, 0
        je      .out
        sti
        hlt
.out:
        ret

; dx:ax / bx -> dx:ax
divide_long:
        push    cx
        push    ax
        mov     ax, dx
        xor     dx, dx
        div     bx
        mov     cx, ax
        pop     ax
        div     bx
        mov     dx, cx
        pop     cx
        ret

; ---------------------------------------------------------------------------------------------
; The status line on the console (handle 2), redrawn when the second changes.
show_status:
        mov     ax, [elapsed_lo]
        mov     dx, [elapsed_hi]
        mov     bx, 10                  ; seconds = ticks * 10 / 182
        push    dx
        mul     bx
        mov     cx, dx
        mov     [scratch], ax
        pop     ax
        mul     bx
        add     ax, cx
        mov     dx, ax
        mov     ax, [scratch]
        mov     bx, 182
        call    divide_long
        cmp     ax, [shown]
        je      .out
        mov     [shown], ax
        push    ax
        mov     si, msg_waiting
        mov     bx, 2
        call    print
        pop     ax
        mov     bx, 2
        call    print_number_to
        mov     si, msg_waiting_end
        mov     bx, 2
        call    print
.out:
        ret

clear_status:
        mov     si, msg_clear
        mov     bx, 2
        jmp     print

; ---------------------------------------------------------------------------------------------
; Output. print: si = zero-terminated text, bx = handle.
print_stdout:
        mov     bx, 1
print:
        mov     dx, si
.length:
        lodsb
        or      al, al
        jnz     .length
        mov     cx, si
        dec     cx
        sub     cx, dx
        mov     ah, 40h
        int     21h
        ret

; si = message before the folder's name; prints "message folder" and a line end.
print_folder_message:
        call    print_stdout
        mov     si, folder
        call    print_stdout
        mov     si, crlf_z
        jmp     print_stdout

; ax = number, printed in decimal.
print_number:
        mov     bx, 1
print_number_to:
        mov     di, number_end
        mov     cx, 10
.digit:
        xor     dx, dx
        div     cx
        add     dl, '0'
        dec     di
        mov     [di], dl
        or      ax, ax
        jnz     .digit
        mov     si, di
        jmp     print

; ---------------------------------------------------------------------------------------------
name_dir        db 'ZELMORDIR=', 0
name_wait       db 'ZELMORTO=', 0
name_request    db 'ZELMOR.REQ', 0
name_temp       db 'ZELMOR.RQT', 0
name_reply      db 'ZELMOR.RPY', 0

request_head    db 'ZELMOR '
token           db '00000000', 13, 10
request_head_length equ $ - request_head
crlf            db 13, 10
crlf_z          db 13, 10, 0

msg_waiting     db 13, 'ZELMOR: waiting for the host, ', 0
msg_waiting_end db ' s (a key stops the wait) ', 0
msg_clear       db 13, '                                                          ', 13, 0
msg_key         db 'ZELMOR: a key stopped the wait for the host.', 13, 10, 0
msg_timeout_1   db 'ZELMOR: the host did not reply within ', 0
msg_timeout_2   db ' s.', 13, 10, 0
msg_withdrawn   db 'The request was withdrawn; the host runs no pass for it.', 13, 10, 0
msg_taken       db 'The host had taken the request and may still run the pass.', 13, 10, 0
msg_cannot_write db 'ZELMOR: cannot write the request in ', 0
msg_bad_wait    db 'ZELMOR: ZELMORTO must be a number of seconds from 1 to 65535.', 13, 10, 0

placed          db 0
done            db 0
broken          db 0
exit_code       db 0
shown           dw 0FFFFh

section .bss
bss_start:
folder          resb 66
request_path    resb 80
temp_path       resb 80
reply_path      resb 80
tail_start      resw 1
tail_length     resw 1
wait_seconds    resw 1
limit_lo        resw 1
limit_hi        resw 1
elapsed_lo      resw 1
elapsed_hi      resw 1
last_lo         resw 1
last_hi         resw 1
polled_at       resw 1
text_start      resw 1
text_end        resw 1
scratch         resw 1
number          resb 6
number_end:
buffer          resb BUF_SIZE
bss_end:
