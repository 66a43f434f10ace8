; dos_crt.asm - start-up of the MS-DOS self-extractor module and the few routines that
; need the processor's registers: DOS calls, the far memory block and the CRC loop.
;
; The program is one 64 KB segment (CS = DS = ES = SS = the PSP; the MZ header starts it
; at PSP:0100 with the stack at PSP:FFFE), linked by ld86 from bcc's objects. Calling
; convention of bcc: arguments pushed right to left, the caller removes them, the result
; in AX; SI, DI and BP are kept.
        cpu 8086
        section .text
        global _start
        global _Int21
        global _GetDS
        global _FarPut
        global _FarGet
        global _FarCopy
        global _FarZero
        global _FarMove
        global _CrcFar
        global _InstallHandlers
        global _SwapRun
        global _CryptRounds
        extern _OnBreak
        extern _main
        extern _crc_value
        extern _crc_table
        extern __edata
        extern __end

_start:
        cld
        mov di, __edata         ; the zeroed data is not in the file: clear it
        mov cx, __end
        sub cx, di
        xor al, al
        rep stosb
        mov bx, 0x1000          ; keep 64 KB (ES = the PSP), so that DOS has room to give
        mov ah, 0x4A
        int 0x21
        call _main
        mov ah, 0x4C
        int 0x21

; void InstallHandlers(): Ctrl-Break (INT 23h) ends the run through OnBreak, which
; removes the file being written; a critical error (INT 24h) makes the DOS call fail, so
; that the module reports it instead of DOS asking "Abort, Retry, Fail?" on the console.
; DOS puts both vectors back when the program ends.
_InstallHandlers:
        mov dx, BreakHandler
        mov ax, 0x2523
        int 0x21
        mov dx, CriticalHandler
        mov ax, 0x2524
        int 0x21
        ret

BreakHandler:
        mov ax, cs              ; the break comes inside one of our DOS calls, on our stack
        mov ds, ax
        mov es, ax
        cld
        call _OnBreak           ; does not return

CriticalHandler:
        mov al, 3               ; fail the call
        iret

; int Int21(struct DosRegs *r): AX BX CX DX SI DI DS ES at offsets 0..14.
_Int21:
        push bp
        mov bp, sp
        push si
        push di
        push ds
        push es
        mov bp, [bp+4]          ; [bp] addresses SS, which is our data segment
        mov ax, [bp+0]
        mov bx, [bp+2]
        mov cx, [bp+4]
        mov dx, [bp+6]
        mov si, [bp+8]
        mov di, [bp+10]
        mov es, [bp+14]
        push word [bp+12]
        pop ds
        push bp
        int 0x21
        pop bp
        mov [bp+0], ax
        mov [bp+2], bx
        mov [bp+4], cx
        mov [bp+6], dx
        mov [bp+8], si
        mov [bp+10], di
        mov ax, 0
        adc ax, 0               ; the carry flag
        pop es
        pop ds
        pop di
        pop si
        pop bp
        ret

_GetDS:
        mov ax, ds
        ret

; void FarPut(u16 seg, u16 off, u16 byte)
_FarPut:
        push bp
        mov bp, sp
        push es
        mov es, [bp+4]
        mov bx, [bp+6]
        mov al, [bp+8]
        mov [es:bx], al
        pop es
        pop bp
        ret

; u16 FarGet(u16 seg, u16 off)
_FarGet:
        push bp
        mov bp, sp
        push es
        mov es, [bp+4]
        mov bx, [bp+6]
        mov al, [es:bx]
        xor ah, ah
        pop es
        pop bp
        ret

; void FarCopy(u16 seg, u16 dst, u16 dist, u16 len): byte by byte from dist bytes back,
; so that a distance below the length repeats the bytes; offsets wrap at 64 KB.
_FarCopy:
        push bp
        mov bp, sp
        push si
        push di
        push ds
        push es
        mov ax, [bp+4]
        mov di, [bp+6]
        mov si, di
        sub si, [bp+8]
        mov cx, [bp+10]
        mov es, ax
        mov ds, ax
        rep movsb
        pop es
        pop ds
        pop di
        pop si
        pop bp
        ret

; void FarZero(u16 seg): the 64 KB at seg:0 become zeros.
_FarZero:
        push bp
        mov bp, sp
        push di
        push es
        mov es, [bp+4]
        xor di, di
        xor ax, ax
        mov cx, 0x8000
        rep stosw
        pop es
        pop di
        pop bp
        ret

; void FarMove(u16 dst_seg, u16 dst_off, u16 src_seg, u16 src_off, u16 count)
_FarMove:
        push bp
        mov bp, sp
        push si
        push di
        push ds
        push es
        mov es, [bp+4]
        mov di, [bp+6]
        mov si, [bp+10]
        mov cx, [bp+12]
        mov ds, [bp+8]
        rep movsb
        pop es
        pop ds
        pop di
        pop si
        pop bp
        ret

; void CrcFar(u16 seg, u16 off, u16 count): crc_value = crc_table[(crc ^ b) & 0xFF] ^
; (crc >> 8) for every byte.
_CrcFar:
        push bp
        mov bp, sp
        push si
        push es
        mov es, [bp+4]
        mov si, [bp+6]
        mov cx, [bp+8]
        mov ax, [_crc_value]
        mov dx, [_crc_value+2]
        jcxz .done
.next:
        mov bl, [es:si]
        inc si
        xor bl, al
        xor bh, bh
        shl bx, 1
        shl bx, 1
        mov al, ah
        mov ah, dl
        mov dl, dh
        xor dh, dh
        xor ax, [_crc_table+bx]
        xor dx, [_crc_table+bx+2]
        loop .next
.done:
        mov [_crc_value], ax
        mov [_crc_value+2], dx
        pop es
        pop si
        pop bp
        ret

; void SwapRun(u8 *table, u16 x, u16 y, u16 i): the inner loop of the password key set-up,
; in byte registers (positions wrap at 256): for k = 1, 2 ... while x != y, exchange
; table[x] and table[x + i + k], then x + 1.
_SwapRun:
        push bp
        mov bp, sp
        push di
        mov di, [bp+4]
        mov al, [bp+6]          ; x
        mov ah, [bp+8]          ; y
        mov dl, [bp+10]
        add dl, al
        inc dl                  ; x + i + k with k = 1
        xor bh, bh
.next:
        cmp al, ah
        je .done
        mov bl, al
        mov cl, [bx+di]
        mov bl, dl
        xchg cl, [bx+di]
        mov bl, al
        mov [bx+di], cl
        inc al
        add dl, 2               ; x and k both grow by one
        jmp .next
.done:
        pop di
        pop bp
        ret

; void CryptRounds(u16 *w, u16 *keys, u8 *subst, int forward): the 32 rounds of the block
; cipher over w = A, B, C, D (32-bit words as low and high halves), forward (r = 0 .. 31)
; or backward (r = 31 .. 0), with K = keys[r & 3] and S replacing each byte by subst[]:
;   T1 = (C + rol(D, 11)) ^ K, T2 = (D ^ rol(C, 17)) + K;
;   A, B, C, D = C, D, A ^ S(T1), B ^ S(T2).
_CryptRounds:
        push bp
        mov bp, sp
        push si
        push di
        sub sp, 6               ; [bp-6] &K, [bp-8] T2 low, [bp-10] T2 high
        mov di, [bp+4]
        xor si, si
.round:
        mov ax, si
        cmp word [bp+10], 0
        jne .forward
        mov ax, 31
        sub ax, si
.forward:
        and ax, 3
        shl ax, 1
        shl ax, 1
        add ax, [bp+6]
        mov [bp-6], ax
        ; T2: rol(C, 17) is C with its halves exchanged, rotated by one
        mov ax, [di+8]
        mov dx, [di+10]
        shl dx, 1
        rcl ax, 1
        adc dx, 0               ; dx = low half, ax = high half
        xor dx, [di+12]
        xor ax, [di+14]
        mov bx, [bp-6]
        add dx, [bx]
        adc ax, [bx+2]
        mov [bp-8], dx
        mov [bp-10], ax
        ; T1: rol(D, 11) is D moved by a byte, then rotated by three
        mov ax, [di+12]
        mov dx, [di+14]
        mov cl, ah
        mov ah, al
        mov al, dh
        mov dh, dl
        mov dl, cl
        shl ax, 1
        rcl dx, 1
        adc ax, 0
        shl ax, 1
        rcl dx, 1
        adc ax, 0
        shl ax, 1
        rcl dx, 1
        adc ax, 0
        add ax, [di+8]
        adc dx, [di+10]
        mov bx, [bp-6]
        xor ax, [bx]
        xor dx, [bx+2]
        ; C = A ^ S(T1), A = C
        mov bx, [bp+8]
        mov cx, ax
        mov al, cl
        xlat
        mov cl, al
        mov al, ch
        xlat
        mov ch, al
        mov al, dl
        xlat
        mov dl, al
        mov al, dh
        xlat
        mov dh, al
        xor cx, [di+0]
        xor dx, [di+2]
        mov ax, [di+8]
        mov [di+0], ax
        mov ax, [di+10]
        mov [di+2], ax
        mov [di+8], cx
        mov [di+10], dx
        ; D = B ^ S(T2), B = D
        mov cx, [bp-8]
        mov dx, [bp-10]
        mov al, cl
        xlat
        mov cl, al
        mov al, ch
        xlat
        mov ch, al
        mov al, dl
        xlat
        mov dl, al
        mov al, dh
        xlat
        mov dh, al
        xor cx, [di+4]
        xor dx, [di+6]
        mov ax, [di+12]
        mov [di+4], ax
        mov ax, [di+14]
        mov [di+6], ax
        mov [di+12], cx
        mov [di+14], dx
        inc si
        cmp si, 32
        jae .done
        jmp .round
.done:
        add sp, 6
        pop di
        pop si
        pop bp
        ret
