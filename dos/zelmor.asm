; ZELMOR.COM: the DOS side of a Zelmor pass that the host runs.
;
; An event batch file runs it as it would run a DOS program:
;
;     ZELMOR 20:10:50
;     IF ERRORLEVEL 70 GOTO HELD
;
; It writes its command tail as a request into the hand-off folder, waits for the host's reply,
; prints the text the reply carries (the final screen of the pass) and ends with the pass's exit
; code as its ERRORLEVEL. Any number of nodes may share one hand-off folder: each request has a
; name of its own, and each reply the same name as its request.
;
; Environment:
;   ZELMORDIR  the hand-off folder that the host serves (default C:\)
;   ZELMORTO   how many seconds to wait for the reply, 1 to 65535 (default 900)
;
; Files in the hand-off folder (CP437 text, CR LF lines), named by the request's token: 8
; characters from 0-9 and A-Z less I, L, O and U, drawn from the clock, the timer's counter, the
; date and time, the current directory and the environment, so that nodes started in the same
; tick still draw different ones:
;   tttttttt.ZRD  a folder: the token claimed, made before anything else (only one node can
;                 make it); removed once the reply is read or the request withdrawn
;   tttttttt.ZRT  the request while it is written (created only when no file of the name is
;                 there); renamed to tttttttt.ZRQ once it is whole
;   tttttttt.ZRQ  "ZELMOR <token> <seconds it waits>" and the command tail, a line each
;   tttttttt.ZRW  the request once the host has taken it (the host's)
;   tttttttt.ZRP  the host's reply: "ZELMOR <token> <exit code>", the lines of the final screen,
;                 and a ^Z byte that ends it; a reply without the ^Z at its end is not yet whole
; It deletes only the files of its own token: its request when it gives up waiting before the
; host took it, and its reply once it has read it.
;
; ERRORLEVEL: the pass's exit code (70 when it gave up on a file that another node held), or
;   252  the host refused the request (see the reply's text)
;   253  no reply within ZELMORTO seconds
;   254  a key (or Ctrl-C) ended the wait
;   255  the request could not be written, or ZELMORTO is not a number of seconds
;
; Waiting looks at the folder at every timer tick for the first two seconds, then twice a
; second, and gives the time in between to DOS and the emulator (the multiplex idle call, else
; HLT until the next timer tick).

        cpu     8086
        org     100h

BUF_SIZE        equ 4096        ; the largest reply that is read (the host sends about 2 KB)
POLL_TICKS      equ 9           ; ticks between two looks at the folder (about 0.5 s)
QUICK_TICKS     equ 37          ; for the first 2 s, a look every tick: most passes end by then
TICKS_PER_DAY_LO equ 00B0h      ; the BIOS tick count wraps at midnight after 1800B0h ticks
TICKS_PER_DAY_HI equ 0018h
DEFAULT_WAIT    equ 900         ; seconds
NAME_TRIES      equ 16          ; tokens drawn before the request is given up as unwritable
TOKEN_LENGTH    equ 8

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
        call    read_tail
        call    seed_token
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
        jz      wait_loop               ; never twice in one tick
        cmp     word [elapsed_hi], 0
        jne     .slow
        cmp     word [elapsed_lo], QUICK_TICKS
        jb      .look
.slow:
        cmp     ax, POLL_TICKS
        jb      wait_loop
.look:
        mov     ax, [elapsed_lo]
        mov     [polled_at], ax
        call    poll
        jmp     wait_loop

have_reply:
        call    clear_status
        mov     dx, reply_path          ; the reply is ours: its token is in it
        mov     ah, 41h
        int     21h
        call    release_claim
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
; The token. Emulated nodes started together boot with the same tick count and the same time of
; day, so the hash takes in as well what differs between them: the timer's counter within the
; tick, the current drive and directory, the environment and the program's segment. The hash
; is 64-bit FNV-1a; the token is 40 of its bits.
seed_token:
        call    read_ticks
        call    hash_pair
        call    read_timer_counter
        mov     dx, cs
        call    hash_pair
        mov     ah, 2Ah                 ; cx = year, dh = month, dl = day
        int     21h
        mov     ax, cx
        call    hash_pair
        mov     ah, 2Ch                 ; ch:cl = hour:minute, dh:dl = seconds:hundredths
        int     21h
        mov     ax, cx
        call    hash_pair
        mov     ah, 19h                 ; the current drive and its directory
        int     21h
        mov     [buffer], al
        mov     si, buffer + 1
        xor     dl, dl
        mov     ah, 47h
        int     21h
        mov     si, buffer
        mov     cx, 65
        call    hash_bytes
        push    ds                      ; the environment, up to its empty entry
        mov     ds, [2Ch]
        xor     si, si
        xor     cx, cx
.length:
        cmp     word [si], 0
        je      .measured
        inc     si
        inc     cx
        cmp     cx, 32767
        jb      .length
.measured:
        xor     si, si
        call    hash_bytes
        pop     ds
        ; falls through

; The token from the hash: 8 characters of 5 bits each; the file names from the token.
make_token:
        mov     ax, [hash]              ; bp:dx:ax = 40 bits, the high ones folded in
        mov     dx, [hash + 2]
        xor     ax, [hash + 6]
        mov     bp, [hash + 4]
        xor     bp, [hash + 5]
        and     bp, 0FFh
        mov     di, token
        mov     cx, TOKEN_LENGTH
        mov     bx, alphabet
.digit:
        push    ax
        and     al, 1Fh
        xlatb
        stosb
        pop     ax
        push    cx                      ; bp:dx:ax >>= 5
        mov     cx, 5
.shift:
        shr     bp, 1
        rcr     dx, 1
        rcr     ax, 1
        loop    .shift
        pop     cx
        loop    .digit
        mov     di, request_path
        mov     si, ext_request
        call    build_path
        mov     di, temp_path
        mov     si, ext_temp
        call    build_path
        mov     di, work_path
        mov     si, ext_work
        call    build_path
        mov     di, claim_path
        mov     si, ext_claim
        call    build_path
        mov     di, reply_path
        mov     si, ext_reply
        ; falls through

; di = the path to build: the folder, a backslash unless it ends in one or in a colon, the
; token, the extension at si.
build_path:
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
        mov     si, token
        mov     cx, TOKEN_LENGTH
        rep     movsb
        pop     si
.ext_copy:
        lodsb
        stosb
        or      al, al
        jnz     .ext_copy
        ret

; Another token, when the one drawn names a file that is there already.
next_token:
        inc     byte [token_tries]
        call    read_timer_counter
        mov     [scratch], ax
        mov     al, [token_tries]
        mov     [scratch + 2], al
        mov     si, scratch
        mov     cx, 3
        call    hash_bytes
        jmp     make_token

; ax and dx, four bytes, into the hash.
hash_pair:
        mov     [scratch], ax
        mov     [scratch + 2], dx
        mov     si, scratch
        mov     cx, 4
        ; falls through

; ds:si, cx bytes into the hash.
hash_bytes:
        jcxz    .out
        push    es
        push    cs
        pop     es
.byte:
        lodsb
        xor     [es:hash], al
        call    hash_multiply
        loop    .byte
        pop     es
.out:
        ret

; hash *= 100000001B3h (mod 2^64): hash * 1B3h, plus hash << 40.
hash_multiply:
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        xor     si, si                  ; the word
        xor     di, di                  ; the carry word
.word:
        mov     ax, [es:hash + si]
        mov     [es:product + si], ax   ; keep the multiplicand's words for the shift
        mov     bx, 1B3h
        mul     bx
        add     ax, di
        adc     dx, 0
        mov     di, dx
        mov     [es:hash_new + si], ax
        add     si, 2
        cmp     si, 8
        jb      .word
        mov     ax, [es:product]        ; bytes 0-2 of the old hash go to bytes 5-7
        add     [es:hash_new + 5], ax
        mov     al, [es:product + 2]
        adc     [es:hash_new + 7], al
        mov     si, hash_new
        mov     di, hash
        mov     cx, 4
.copy:
        mov     ax, [es:si]
        mov     [es:di], ax
        add     si, 2
        add     di, 2
        loop    .copy
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

; ax = the count of the timer's channel 0, which moves about 1.2 million times a second.
read_timer_counter:
        cli
        xor     al, al                  ; latch channel 0
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        sti
        xchg    al, ah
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
; Claims a token (its folder tttttttt.ZRD, which only one node can make: emulated nodes booted
; together may draw the same token, and only making a folder cannot succeed for two of them),
; then writes the request under it and places it. Carry on any failure.
write_request:
        mov     dx, claim_path
        mov     ah, 39h
        int     21h
        jnc     .claimed
        cmp     ax, 3                   ; the folder is missing
        je      .failed
        jmp     .taken
.claimed:
        mov     byte [claimed], 1
        mov     dx, request_path        ; a file of an earlier holder's: draw another
        call    exists
        jnc     .release
        mov     dx, work_path
        call    exists
        jnc     .release
        mov     dx, reply_path
        call    exists
        jnc     .release
        mov     dx, temp_path           ; created only when no file of the name is there
        xor     cx, cx
        mov     ah, 5Bh
        int     21h
        jnc     .created
        cmp     ax, 50h                 ; "file exists"
        jne     .failed_claimed
.release:
        call    release_claim
.taken:
        cmp     byte [token_tries], NAME_TRIES
        jae     .failed
        call    next_token
        jmp     write_request
.created:
        ; Closed and opened again before it is written: an emulator may create new files in a
        ; mode that refuses small writes (DOSBox-X with "file access tries" above 0 on ext4),
        ; which an open of a file that exists does not use.
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        mov     dx, temp_path
        mov     ax, 3D01h
        int     21h
        jc      .delete
        mov     bx, ax
        mov     dx, request_head
        mov     cx, TOKEN_HEAD_LENGTH
        call    write_all
        jc      .close_failed
        mov     ax, [wait_seconds]
        call    format_number           ; si = digits, cx = their count
        mov     dx, si
        call    write_all
        jc      .close_failed
        mov     dx, crlf
        mov     cx, 2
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
        jc      .delete
        mov     dx, temp_path
        push    ds
        pop     es
        mov     di, request_path
        mov     ah, 56h
        int     21h
        jc      .delete
        clc
        ret
.close_failed:
        mov     ah, 3Eh
        int     21h
.delete:
        mov     dx, temp_path
        mov     ah, 41h
        int     21h
.failed_claimed:
        call    release_claim
.failed:
        stc
        ret

; Gives the token back (its folder removed) when this node holds it.
release_claim:
        cmp     byte [claimed], 0
        je      .out
        mov     dx, claim_path
        mov     ah, 3Ah
        int     21h
        mov     byte [claimed], 0
.out:
        ret

; dx = path. No carry when a file of that name is there.
exists:
        mov     ax, 4300h
        int     21h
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
; One look for the reply. Sets done, exit_code, text_start and text_end when it is whole and
; carries this request's token.
poll:
        mov     dx, reply_path
        call    read_file               ; cx = bytes read
        jc      .out
        cmp     cx, TOKEN_HEAD_LENGTH + 4
        jb      .out
        mov     bx, buffer
        add     bx, cx
        cmp     byte [bx - 1], 1Ah
        jne     .out
        mov     [text_end], bx
        dec     word [text_end]
        mov     si, buffer
        mov     di, request_head        ; "ZELMOR <token> "
        mov     cx, TOKEN_HEAD_LENGTH
        repe    cmpsb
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
.out:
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

; After an abort: the request is deleted while the host has not taken it, so the host never
; runs a pass that nobody waits for; says which it was. Its name is this request's own. A
; request the host has taken keeps its token claimed, so that no other node takes the reply
; that may still come for it (the host removes both once nobody can wait for it any more).
withdraw:
        mov     dx, request_path
        mov     ah, 41h
        int     21h
        jc      .taken
        call    release_claim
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
        push    bx
        call    format_number
        pop     bx
        jmp     print

; ax = number: si = its decimal digits, ended by a zero byte; cx = their count.
format_number:
        mov     di, number_end
        mov     byte [di], 0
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
        mov     cx, number_end
        sub     cx, di
        ret

; ---------------------------------------------------------------------------------------------
name_dir        db 'ZELMORDIR=', 0
name_wait       db 'ZELMORTO=', 0
ext_request     db '.ZRQ', 0
ext_temp        db '.ZRT', 0
ext_work        db '.ZRW', 0
ext_reply       db '.ZRP', 0
ext_claim       db '.ZRD', 0
alphabet        db '0123456789ABCDEFGHJKMNPQRSTVWXYZ'

request_head    db 'ZELMOR '
token           db '00000000 '
TOKEN_HEAD_LENGTH equ $ - request_head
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

done            db 0
broken          db 0
exit_code       db 0
token_tries     db 0
claimed         db 0
shown           dw 0FFFFh
; The FNV-1a offset basis.
hash            dw 2325h, 8422h, 9CE4h, 0CBF2h

section .bss
bss_start:
folder          resb 66
request_path    resb 80
temp_path       resb 80
work_path       resb 80
reply_path      resb 80
claim_path      resb 80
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
scratch         resw 2
product         resw 4
hash_new        resw 4
number          resb 6
number_end      resb 1
buffer          resb BUF_SIZE
bss_end:
