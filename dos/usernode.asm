; USERNODE.COM: a board node's own updates of PCBoard's USERS file, the way a node changes a
; caller's record, for measuring how DOS nodes and Zelmor's passes share it. It works on USERS in
; the current directory (opened deny-none, read and write, unless the mode says otherwise) and
; talks to the host through files there: empty signal files, and a result file of its counts.
;
;   USERNODE CYCLE n r [p]  node n (0 to 3) updates records 0 to r-1 (r at most 256), picked
;                        at random, until STOP.SIG appears: lock the record's 400 bytes (a
;                        refused lock is tried again), read it, count the update in the node's
;                        own counter, re-arm a record that a pass has moved (level 10 back to 20,
;                        downloads 50 + its generation), write it back whole, unlock, and wait p
;                        timer ticks (default 0). Every record read under the lock is checked
;                        (see below). Result: NODEn.RES.
;   USERNODE HOLD k      locks record k, creates HELD.SIG, waits for GO.SIG, counts one update
;                        of node 0 in the record, writes it back and unlocks it, creates
;                        UNLOCKED.SIG, waits for CLOSE.SIG and closes the file.
;   USERNODE OPEN hh     opens USERS with the DOS open mode hh (hexadecimal: access in bits 0-2,
;                        sharing mode in bits 4-6), creates OPENED.SIG (OPENERR.SIG when refused),
;                        waits for CLOSE.SIG, closes it and creates CLOSED.SIG.
;   USERNODE READ r      reads records 0 to r-1 one after the other without a lock, until
;                        STOP.SIG appears, and checks each one. Result: READ.RES.
;
; A record is whole when its number (word at 332) is its place in the file, its checksum (word
; at 336) fits its bytes other than those a pass changes (the level at 107 and the counts at
; 111-114) and the checksum itself, and the level and counts are either armed (level 20, one
; upload, 50 or more downloads) or moved by a pass with its count reset (level 10, no uploads,
; no downloads). The checksum: for each byte, sum = (sum rotated left by 1) + byte.
; Record fields of the node's own: a doubleword update counter per node at 300 + 4 x n, the
; record's generation (how often it was re-armed) as a doubleword at 320.
;
; Result file (little-endian doublewords): "UNOD", updates (or reads), refused lock calls,
; records seen torn, r, then for each record the updates made and the re-arms made (READ: the
; reads, and the reads torn in a node's write). The first torn record read is kept in TORN.DAT. With `file access
; tries` above 0 the emulator writes nothing into a file that DOS has just created until it is
; closed and opened again, so each of these files is created, closed and reopened.
; A wait for a signal gives up after about 30 s; the program then ends with ERRORLEVEL 3.

        cpu     8086
        org     100h

RECORD_SIZE     equ 400
MAX_RECORDS     equ 256
LEVEL           equ 107
UPLOADS         equ 111
DOWNLOADS       equ 113
COUNTERS        equ 300
GENERATION      equ 320
NUMBER          equ 332
CHECKSUM        equ 336
ARMED_LEVEL     equ 20
MOVED_LEVEL     equ 10
ARMED_DOWNLOADS equ 50
STOP_EVERY      equ 16              ; cycles between two looks for STOP.SIG
WAIT_TICKS      equ 546             ; about 30 s

start:
        cld
        mov     di, bss_start
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb

        mov     si, 81h
        call    skip_blanks
        lodsb
        and     al, 0DFh                ; the mode's first letter, in upper case
        mov     [mode], al
.word:  lodsb                           ; the rest of the mode's word
        cmp     al, ' '
        ja      .word
        dec     si
        mov     al, [mode]
        cmp     al, 'C'
        je      cycle_mode
        cmp     al, 'H'
        je      hold_mode
        cmp     al, 'O'
        je      open_mode
        cmp     al, 'R'
        je      read_mode
        mov     al, 1
        jmp     quit

; ---- CYCLE n r [p] -------------------------------------------------------------------------------
cycle_mode:
        call    read_number
        and     al, 3
        mov     [node], al
        add     al, '0'
        mov     [result_node], al
        call    read_record_count
        call    read_number
        mov     [pause_ticks], ax
        call    open_users
        call    read_ticks              ; each node its own sequence
        mov     al, [node]
        add     dh, al
        mov     [seed], dx
.next:
        call    random_record           ; BX = record
        mov     [current], bx
        call    lock_current            ; waits for the lock (or for STOP.SIG)
        jc      .stopped
        call    read_current
        call    check_record
        call    current_counts
        add     word [bx], 1            ; the update, counted before it is made
        adc     word [bx + 2], 0
        mov     bl, [node]
        xor     bh, bh
        shl     bx, 1
        shl     bx, 1
        add     word [record + COUNTERS + bx], 1
        adc     word [record + COUNTERS + bx + 2], 0
        cmp     byte [record + LEVEL], MOVED_LEVEL
        jne     .write
        add     word [record + GENERATION], 1      ; re-arm what a pass has moved
        adc     word [record + GENERATION + 2], 0
        mov     byte [record + LEVEL], ARMED_LEVEL
        mov     word [record + UPLOADS], 1
        mov     ax, [record + GENERATION]
        and     ax, 3FFFh
        add     ax, ARMED_DOWNLOADS
        mov     [record + DOWNLOADS], ax
        call    current_counts
        add     word [bx + 4], 1
        adc     word [bx + 6], 0
.write:
        call    seal_record
        call    write_current
        call    unlock_current
        add     word [count], 1
        adc     word [count + 2], 0
        mov     cx, [pause_ticks]
        jcxz    .no_pause
.idle:  sti
        hlt                             ; a node's other work: a timer tick each
        loop    .idle
        call    stop_asked
        jnc     .next
        jmp     .stopped
.no_pause:
        test    word [count], STOP_EVERY - 1
        jnz     .next
        call    stop_asked
        jnc     .next
.stopped:
        call    close_users
        mov     dx, result_name
        call    write_result
        xor     al, al
        jmp     quit

; ---- HOLD k ----------------------------------------------------------------------------------
hold_mode:
        call    read_number
        mov     [current], ax
        call    open_users
        call    lock_current
        mov     dx, held_sig
        call    touch
        mov     dx, go_sig
        call    wait_for
        jc      timed_out
        call    read_current
        add     word [record + COUNTERS], 1
        adc     word [record + COUNTERS + 2], 0
        call    seal_record
        call    write_current
        call    unlock_current
        mov     dx, unlocked_sig
        call    touch
        mov     dx, close_sig
        call    wait_for
        jc      timed_out
        call    close_users
        xor     al, al
        jmp     quit

; ---- OPEN hh ---------------------------------------------------------------------------------
open_mode:
        call    read_hex
        mov     ah, 3Dh
        mov     dx, users_name
        int     21h
        jnc     .opened
        mov     dx, openerr_sig
        call    touch
        mov     al, 2
        jmp     quit
.opened:
        mov     [handle], ax
        mov     dx, opened_sig
        call    touch
        mov     dx, close_sig
        call    wait_for
        jc      timed_out
        call    close_users
        mov     dx, closed_sig
        call    touch
        xor     al, al
        jmp     quit

; ---- READ r ----------------------------------------------------------------------------------
read_mode:
        call    read_record_count
        call    open_users
.next:
        call    read_current
        call    check_record
        call    current_counts
        jnc     .whole
        cmp     byte [torn_kind], 1
        jne     .whole
        add     word [bx + 4], 1        ; reads of this record torn in a node's write
        adc     word [bx + 6], 0
.whole: add     word [bx], 1            ; reads of this record
        adc     word [bx + 2], 0
        add     word [count], 1
        adc     word [count + 2], 0
        mov     ax, [current]
        inc     ax
        cmp     ax, [records]
        jb      .same_round
        xor     ax, ax
.same_round:
        mov     [current], ax
        test    word [count], STOP_EVERY - 1
        jnz     .next
        call    stop_asked
        jnc     .next
        call    close_users
        mov     dx, read_result_name
        call    write_result
        xor     al, al
        jmp     quit

timed_out:
        mov     al, 3
quit:
        mov     ah, 4Ch
        int     21h

; ---- USERS -----------------------------------------------------------------------------------

open_users:
        mov     ax, 3D42h               ; read and write, deny none
        mov     dx, users_name
        int     21h
        jnc     .opened
        mov     al, 2
        jmp     quit
.opened:
        mov     [handle], ax
        ret

close_users:
        mov     ah, 3Eh
        mov     bx, [handle]
        int     21h
        ret

; CX:DX = offset of the current record
record_offset:
        mov     ax, RECORD_SIZE
        mul     word [current]
        mov     cx, dx
        mov     dx, ax
        ret

; AX = 5C00h (lock) or 5C01h (unlock) on the current record's bytes; CF when refused
lock_call:
        push    ax
        call    record_offset
        pop     ax
        mov     bx, [handle]
        xor     si, si
        mov     di, RECORD_SIZE
        int     21h
        ret

; locks the current record, trying again while it is refused; CF when STOP.SIG appeared first
lock_current:
.again: mov     ax, 5C00h
        call    lock_call
        jnc     .locked
        add     word [refused], 1
        adc     word [refused + 2], 0
        test    word [refused], STOP_EVERY - 1
        jnz     .again
        call    stop_asked
        jnc     .again
        ret
.locked:
        clc
        ret

unlock_current:
        mov     ax, 5C01h
        call    lock_call
        ret

seek_current:
        call    record_offset
        mov     ax, 4200h
        mov     bx, [handle]
        int     21h
        ret

read_current:
        call    seek_current
        mov     ah, 3Fh
        mov     bx, [handle]
        mov     cx, RECORD_SIZE
        mov     dx, record
        int     21h
        jc      .short
        cmp     ax, RECORD_SIZE
        je      .done
.short: mov     al, 4
        jmp     quit
.done:  ret

write_current:
        call    seek_current
        mov     ah, 40h
        mov     bx, [handle]
        mov     cx, RECORD_SIZE
        mov     dx, record
        int     21h
        jc      .failed
        cmp     ax, RECORD_SIZE
        je      .done
.failed:
        mov     al, 5
        jmp     quit
.done:  ret

; ---- records ---------------------------------------------------------------------------------

; AX = checksum of the record in the buffer
checksum:
        xor     ax, ax
        xor     bx, bx
        xor     dh, dh
.byte:  cmp     bx, LEVEL
        je      .skip
        cmp     bx, UPLOADS
        jb      .take
        cmp     bx, DOWNLOADS + 2
        jb      .skip
        cmp     bx, CHECKSUM
        je      .skip
        cmp     bx, CHECKSUM + 1
        je      .skip
.take:  rol     ax, 1
        mov     dl, [record + bx]
        add     ax, dx
.skip:  inc     bx
        cmp     bx, RECORD_SIZE
        jb      .byte
        ret

seal_record:
        call    checksum
        mov     [record + CHECKSUM], ax
        ret

; counts the record in the buffer as torn unless it is whole; CF when torn, and [torn_kind]
; then 1 when its number or checksum does not fit (torn in a node's write: only a node changes
; those bytes), 2 when only its level and counts are mixed
check_record:
        mov     byte [torn_kind], 1     ; first: the node's own bytes
        mov     ax, [record + NUMBER]
        cmp     ax, [current]
        jne     .torn
        call    checksum
        cmp     ax, [record + CHECKSUM]
        jne     .torn
        mov     byte [torn_kind], 2     ; then: the level and counts
        mov     al, [record + LEVEL]
        cmp     al, ARMED_LEVEL
        je      .armed
        cmp     al, MOVED_LEVEL
        jne     .torn
        cmp     word [record + UPLOADS], 0
        jne     .torn
        cmp     word [record + DOWNLOADS], 0
        jne     .torn
        clc
        ret
.armed: cmp     word [record + UPLOADS], 1
        jne     .torn
        cmp     word [record + DOWNLOADS], ARMED_DOWNLOADS
        jl      .torn
        clc
        ret
.torn:  add     word [torn], 1
        adc     word [torn + 2], 0
        cmp     byte [torn_kept], 0     ; the first torn record is kept for TORN.DAT
        jne     .kept
        mov     byte [torn_kept], 1
        mov     si, record
        mov     di, torn_copy
        mov     cx, RECORD_SIZE / 2
        rep     movsw
.kept:  stc
        ret

; BX = the address of the current record's updates made (and at BX + 4 its re-arms made)
current_counts:
        pushf
        mov     bx, [current]
        mov     cl, 3
        shl     bx, cl
        add     bx, per_record
        popf
        ret

; BX = a record from 0 to records - 1
random_record:
        mov     ax, [seed]
        mov     dx, 25173
        mul     dx
        add     ax, 13849
        mov     [seed], ax
        mov     al, ah
        xor     ah, ah
        xor     dx, dx
        div     word [records]
        mov     bx, dx
        ret

; ---- the command tail ------------------------------------------------------------------------

skip_blanks:
        lodsb
        cmp     al, ' '
        je      skip_blanks
        cmp     al, 9
        je      skip_blanks
        dec     si
        ret

; AX = the decimal number at SI (after blanks)
read_number:
        call    skip_blanks
        xor     bx, bx
.digit: lodsb
        sub     al, '0'
        jb      .done
        cmp     al, 9
        ja      .done
        xor     ah, ah
        xchg    ax, bx
        mov     cx, 10
        mul     cx
        add     bx, ax
        jmp     .digit
.done:  dec     si
        mov     ax, bx
        ret

; AL = the hexadecimal number at SI (after blanks)
read_hex:
        call    skip_blanks
        xor     bl, bl
.digit: lodsb
        cmp     al, '0'
        jb      .done
        cmp     al, '9'
        jbe     .decimal
        and     al, 0DFh
        cmp     al, 'A'
        jb      .done
        cmp     al, 'F'
        ja      .done
        sub     al, 'A' - 10 - '0'
.decimal:
        sub     al, '0'
        mov     cl, 4
        shl     bl, cl
        or      bl, al
        jmp     .digit
.done:  dec     si
        mov     al, bl
        ret

; [records] = the record count at SI, 1 to MAX_RECORDS
read_record_count:
        call    read_number
        cmp     ax, 1
        jae     .some
        mov     ax, 1
.some:  cmp     ax, MAX_RECORDS
        jbe     .fits
        mov     ax, MAX_RECORDS
.fits:  mov     [records], ax
        ret

; ---- signal and result files -----------------------------------------------------------------

; creates (or empties) the file named at DS:DX and closes it at once
touch:  mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      .out
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
.out:   ret

; CF set when the file named at DS:DX exists
file_exists:
        mov     ax, 4300h               ; get attributes
        int     21h
        cmc
        ret

; CF set when the host has asked the program to stop
stop_asked:
        mov     dx, stop_sig
        jmp     file_exists

; CX:DX = BIOS ticks since midnight
read_ticks:
        xor     ah, ah
        int     1Ah
        ret

; waits until the file named at DS:DX exists; CF after about 30 s without it
wait_for:
        mov     [wait_name], dx
        call    read_ticks
        mov     [wait_start], dx
.look:  mov     dx, [wait_name]
        call    file_exists
        jc      .there
        sti
        hlt                             ; until the next timer tick
        call    read_ticks
        sub     dx, [wait_start]
        cmp     dx, WAIT_TICKS
        jb      .look
        stc
        ret
.there: clc
        ret

; writes the result file named at DS:DX: created, closed, opened again, then written
write_result:
        mov     [wait_name], dx
        call    touch
        mov     ax, 3D01h               ; write only, compatibility mode
        mov     dx, [wait_name]
        int     21h
        jc      .out
        mov     [handle], ax
        mov     ax, [records]
        mov     [result_records], ax
        mov     bx, [handle]
        mov     ah, 40h
        mov     cx, result_end - result_start
        mov     dx, result_start
        int     21h
        mov     ax, [records]
        mov     cl, 3
        shl     ax, cl                  ; 8 bytes for each record
        mov     cx, ax
        mov     ah, 40h
        mov     bx, [handle]
        mov     dx, per_record
        int     21h
        call    close_users
.out:   cmp     byte [torn_kept], 0
        je      .done
        mov     dx, torn_name
        mov     si, torn_copy
        mov     cx, RECORD_SIZE
        call    write_file
.done:  ret

; writes CX bytes at SI into the file named at DS:DX, created, closed and opened again (a new
; file takes no small writes until it has been reopened)
write_file:
        push    cx
        push    dx
        call    touch
        pop     dx
        mov     ax, 3D01h               ; write only, compatibility mode
        int     21h
        pop     cx
        jc      .out
        mov     bx, ax
        mov     dx, si
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
.out:   ret

users_name      db 'USERS', 0
stop_sig        db 'STOP.SIG', 0
held_sig        db 'HELD.SIG', 0
go_sig          db 'GO.SIG', 0
unlocked_sig    db 'UNLOCKED.SIG', 0
close_sig       db 'CLOSE.SIG', 0
opened_sig      db 'OPENED.SIG', 0
openerr_sig     db 'OPENERR.SIG', 0
closed_sig      db 'CLOSED.SIG', 0
result_name     db 'NODE'
result_node     db '0.RES', 0
read_result_name db 'READ.RES', 0
torn_name       db 'TORN.DAT', 0

; the result's head, then the counts of each record
result_start:
                db 'UNOD'
count           dd 0
refused         dd 0
torn            dd 0
result_records  dd 0
result_end:

section .bss
bss_start:
mode            resb 1
node            resb 1
handle          resw 1
records         resw 1
current         resw 1
seed            resw 1
wait_name       resw 1
wait_start      resw 1
record          resb RECORD_SIZE
torn_kept       resb 1
torn_kind       resb 1
pause_ticks     resw 1
torn_copy       resb RECORD_SIZE
per_record      resd MAX_RECORDS * 2
bss_end:
