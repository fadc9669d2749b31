# Console commands of the FS2 stand-in (IR, DR, byte, sysnav, save, exit, the $probe and
# $tck variables) over a model of the target chip. The start-up script sources this file
# from the console's folder; fs2-console has loaded it already, so a second source is a
# no-op and keeps the chip and the transcript.

if {[info exists ::fs2sim::loaded]} {
    return
}

namespace eval ::fs2sim {
    variable loaded 1
    variable transcript ""      ;# everything the scripts printed on stdout
    variable stateFile ""
    variable faults {}
    variable faultAddr 0
    variable tckRate 2000000
    # The log is written in this many pieces, this many ms apart.
    variable logPieces 4
    variable logGapMs 30

    # The part in the socket: "any" holds every memory and answers both IDs; "otp" is a
    # large OTP part, "flash" a large flash part (both ID 0x58), "small" the small part
    # with SRAM and TINY OTP (ID 0x6A). A part's memories work only after their set-up
    # and unlock sequence has run in this session.
    variable chip any
    variable chipMemories [dict create any {otp flash sram totp eeprom} otp {otp eeprom} \
                               flash {flash eeprom} small {sram totp eeprom}]
    variable otpSetUp 0
    variable otpUnlocked 0
    variable flashConfig ""
    variable flashSetUp 0
    variable flashUnlocked 0
    variable tinySetUp 0
    variable tinyKeys {}

    # Memories: lists of byte values. Sizes are the largest of each kind in the family.
    variable sizes [dict create otp 0x10000 flash 0x10000 sram 0x4000 totp 0x4000 eeprom 0x10000]
    variable blank [dict create otp 0xFF flash 0xFF sram 0x00 totp 0xFF eeprom 0xFF]
    variable mem
    array set mem {}

    # JTAG state
    variable ir 0

    # Large parts: OTP
    variable otpAddr 0
    variable otpMode 0
    variable otpPrimed 0

    # Large parts: flash
    variable flashCmd ""
    variable flashAddr 0
    variable flashRead 0
    variable flashBusy 0
    variable pageBuf {}
    variable eraseWord "0x9c 0x4a 0x29 0x4a 0x61"
    variable programWord "0x2b 0x2f 0x7d 0xb0 0x48"

    # Small part: register window, SRAM and TINY OTP
    variable reg78 0
    variable regs
    array set regs {}
    variable sramEnabled 0
    variable totpProgram 0
    variable latch 0

    # Special function registers reached with "byte" (EEPROM controller among them)
    variable sfr
    array set sfr {}
    variable eepAddr 0
}

proc ::fs2sim::blankMemory {name} {
    variable sizes
    variable blank
    variable mem
    set mem($name) [lrepeat [dict get $sizes $name] [dict get $blank $name]]
}

proc ::fs2sim::resetChip {} {
    variable sizes
    foreach name [dict keys $sizes] {
        blankMemory $name
    }
}

# State file: one line per memory, "<name> <hex bytes>".
proc ::fs2sim::loadState {} {
    variable stateFile
    variable sizes
    variable mem
    resetChip
    if {$stateFile eq "" || ![file exists $stateFile]} {
        return
    }
    set fp [open $stateFile r]
    set text [read $fp]
    close $fp
    foreach line [split $text "\n"] {
        if {[llength $line] != 2} continue
        lassign $line name hex
        if {![dict exists $sizes $name]} continue
        binary scan [binary decode hex $hex] cu* values
        if {[llength $values] == [dict get $sizes $name]} {
            set mem($name) $values
        }
    }
}

proc ::fs2sim::saveState {} {
    variable stateFile
    variable sizes
    variable mem
    if {$stateFile eq ""} return
    set tmp $stateFile.tmp
    set fp [open $tmp w]
    foreach name [dict keys $sizes] {
        puts $fp "$name [binary encode hex [binary format cu* $mem($name)]]"
    }
    close $fp
    file rename -force $tmp $stateFile
}

proc ::fs2sim::fault {name} {
    variable faults
    expr {$name in $faults}
}

# Stores a programmed byte; the "bad-byte" fault spoils the one at the fault address.
proc ::fs2sim::store {name addr value} {
    variable mem
    variable faultAddr
    if {[fault bad-byte] && $addr == $faultAddr} {
        set value [expr {$value ^ 0x01}]
    }
    lset mem($name) $addr [expr {$value & 0xFF}]
}

proc ::fs2sim::peek {name addr} {
    variable mem
    variable sizes
    lindex $mem($name) [expr {$addr % [dict get $sizes $name]}]
}

proc ::fs2sim::hexbytes {values} {
    set out {}
    foreach v $values {
        lappend out [format 0x%02X [expr {$v & 0xFF}]]
    }
    join $out " "
}

proc ::fs2sim::has {memory} {
    variable chip
    variable chipMemories
    expr {$memory in [dict get $chipMemories $chip]}
}

proc ::fs2sim::setChip {name} {
    variable chip
    variable chipMemories
    if {![dict exists $chipMemories $name]} {
        return 0
    }
    set chip $name
    return 1
}

# Which identification register answers: the large parts' (IR 0x00) or the small part's
# (IR 0x20). A register the part does not have reads 0x00.
proc ::fs2sim::idRegister {large} {
    variable chip
    if {$chip eq "any"} {
        return 1
    }
    expr {$large ? $chip in {otp flash} : $chip eq "small"}
}

proc ::fs2sim::otpReady {} {
    variable otpUnlocked
    expr {[has otp] && $otpUnlocked}
}

proc ::fs2sim::flashReady {} {
    variable flashUnlocked
    expr {[has flash] && $flashUnlocked}
}

proc ::fs2sim::totpReady {} {
    variable tinySetUp
    variable tinyKeys
    expr {[has totp] && $tinySetUp && $tinyKeys eq {157 168 170}}
}

proc ::fs2sim::deviceId {expected} {
    if {[fault wrong-id]} {
        return 0x00
    }
    return $expected
}

proc ::fs2sim::dr {args} {
    variable ir
    variable otpAddr
    variable otpMode
    variable otpPrimed
    variable flashCmd
    variable flashAddr
    variable flashRead
    variable flashBusy
    variable pageBuf
    variable eraseWord
    variable programWord
    variable reg78
    variable regs
    variable sramEnabled
    variable totpProgram
    variable latch
    variable mem
    variable otpSetUp
    variable otpUnlocked
    variable flashConfig
    variable flashSetUp
    variable flashUnlocked
    variable tinySetUp
    variable tinyKeys

    set n [llength $args]
    set bytes {}
    foreach a $args {
        lappend bytes [expr {$a & 0xFF}]
    }
    set zeros [lrepeat $n 0]

    switch -- $ir {
        0 {
            # Large parts' identification register
            if {[idRegister 1]} {
                return [deviceId 0x58]
            }
        }
        32 {
            # 0x20: the small part's identification register
            if {[idRegister 0]} {
                return [deviceId 0x6A]
            }
        }
        84 {
            # 0x54: 0x01 after the OTP set-up lifts the OTP scramble protection
            if {$n == 1 && [lindex $bytes 0] == 1 && $otpSetUp} {
                set otpUnlocked 1
            }
        }
        85 {
            # 0x55: the flash timing configuration, first half of the flash set-up
            set flashConfig $bytes
        }
        80 {
            # 0x50: OTP mode byte, or a flash page word (odd byte first)
            if {$n == 1} {
                set otpMode [lindex $bytes 0]
            } elseif {$n == 2} {
                lappend pageBuf [lindex $bytes 1] [lindex $bytes 0]
            }
        }
        81 {
            # 0x51: OTP address (two bytes) or flash control (one byte)
            if {$n == 2} {
                set otpAddr [expr {[lindex $bytes 0] | ([lindex $bytes 1] << 8)}]
            } elseif {$n == 1} {
                switch -- [lindex $bytes 0] {
                    22 {
                        if {$flashCmd eq $eraseWord && $flashSetUp && [has flash]} {
                            blankMemory flash
                            set flashBusy 3
                        }
                    }
                    17 {
                        set flashRead $flashAddr
                    }
                    18 {
                        if {$flashCmd eq $programWord && [flashReady]} {
                            set a $flashAddr
                            foreach v $pageBuf {
                                set a [expr {$a & 0xFFFF}]
                                store flash $a [expr {[peek flash $a] & $v}]
                                incr a
                            }
                            set flashBusy 2
                        }
                        set pageBuf {}
                    }
                }
            }
        }
        82 {
            # 0x52: flash address
            set flashAddr [expr {[lindex $bytes 0] | ([lindex $bytes 1] << 8)}]
            set pageBuf {}
        }
        83 {
            # 0x53: flash command word
            set flashCmd [join [lmap v $bytes {format 0x%02x $v}] " "]
        }
        97 {
            # 0x61: read the flash word at the read address, odd byte first. A read at
            # 0xFFFF after the set-up is the unlock of the scramble protection.
            if {$flashSetUp && [has flash] && $flashRead == 0xFFFF} {
                set flashUnlocked 1
            }
            set a [expr {$flashRead & 0xFFFE}]
            set flashRead [expr {($a + 2) & 0xFFFF}]
            if {![flashReady]} {
                return [hexbytes $zeros]
            }
            return [hexbytes [list [peek flash [expr {$a + 1}]] [peek flash $a]]]
        }
        102 {
            # 0x66: flash status; busy for a few polls after erase or program
            if {$flashBusy > 0} {
                incr flashBusy -1
                return 0x01
            }
            return 0x00
        }
        112 {
            # 0x70: control. 0x02 0x00 sets the large parts up for OTP access; 0x10 0x04
            # after the timing configuration finishes the flash set-up; 0x04 switches the
            # small part's OTP to programming.
            set totpProgram [expr {[lindex $bytes 0] == 4}]
            if {$bytes eq {2 0}} {
                set otpSetUp 1
            }
            if {$bytes eq {16 4} && $flashConfig eq {64 6 50 2 11}} {
                set flashSetUp 1
            }
            if {!$totpProgram} {
                set tinyKeys {}
            }
        }
        113 {
            # 0x71: OTP program, the data byte last; bits are only ever cleared
            if {$otpMode == 0x0a && [otpReady]} {
                set a [expr {$otpAddr & 0xFFFF}]
                store otp $a [expr {[peek otp $a] & [lindex $bytes end]}]
            }
            set otpAddr [expr {($otpAddr + 1) & 0xFFFF}]
        }
        114 {
            # 0x72: OTP read with auto-increment; the first read primes the pipeline
            if {!$otpPrimed} {
                set otpPrimed 1
                return 0x00
            }
            set v [expr {[otpReady] ? [peek otp $otpAddr] : 0}]
            set otpAddr [expr {($otpAddr + 1) & 0xFFFF}]
            return [format 0x%02X $v]
        }
        115 {
            # 0x73: SRAM write at the window address
            if {$sramEnabled && $tinySetUp && [has sram]} {
                store sram [expr {$reg78 % 0x4000}] [lindex $bytes 0]
            }
            set reg78 [expr {($reg78 + 1) & 0xFFFF}]
        }
        118 {
            # 0x76: read latch of the small part
            return [hexbytes [lreplace $zeros 0 0 $latch]]
        }
        119 {
            # 0x77: four SRAM bytes from the window address
            set out {}
            for {set i 0} {$i < $n} {incr i} {
                lappend out [expr {$sramEnabled && $tinySetUp && [has sram] ? [peek sram $reg78] : 0}]
                set reg78 [expr {($reg78 + 1) & 0xFFFF}]
            }
            return [hexbytes $out]
        }
        120 {
            # 0x78: register window / SRAM address
            set reg78 [expr {[lindex $bytes 0] | ([lindex $bytes 1] << 8)}]
        }
        121 {
            # 0x79: program counter
            return [hexbytes $zeros]
        }
        122 {
            # 0x7a: key register of the small part; 0x9d, 0xa8, 0xaa in turn unlock the
            # TINY OTP for programming
            if {$totpProgram} {
                lappend tinyKeys [lindex $bytes 0]
                set tinyKeys [lrange $tinyKeys end-2 end]
            }
        }
        131 {
            # 0x83: TINY OTP access at the address register 0x4eba, auto-increment
            set a [expr {[regValue 0x4eba] % 0x4000}]
            if {$totpProgram} {
                if {[totpReady]} {
                    store totp $a [expr {[peek totp $a] & [lindex $bytes 0]}]
                }
            } else {
                set latch [expr {$tinySetUp && [has totp] ? [peek totp $a] : 0}]
            }
            set regs([expr {0x4eba}]) [expr {($a + 1) & 0xFFFF}]
        }
        132 {
            # 0x84: write the register selected by the window; 0x0076 into 0x4eac ends
            # the small part's set-up
            set regs($reg78) [expr {[lindex $bytes 0] | ([lindex $bytes 1] << 8)}]
            if {$reg78 == 0x4eac && $regs($reg78) == 0x0076 && [idRegister 0]} {
                set tinySetUp 1
            }
        }
        133 {
            # 0x85: SRAM enable word into register 0x4ec4
            if {$reg78 == 0x4ec4 && $bytes eq {58 158 97 183}} {
                set sramEnabled 1
            }
        }
    }
    return [hexbytes $zeros]
}

proc ::fs2sim::regValue {r} {
    variable regs
    set r [expr {$r}]
    if {[info exists regs($r)]} {
        return $regs($r)
    }
    return 0
}

# "byte <reg>s ?value?": special function registers; 0xb9..0xbf drive the EEPROM.
proc ::fs2sim::byte {reg args} {
    variable sfr
    variable eepAddr
    set r [expr {[string trimright $reg s] & 0xFF}]
    if {[llength $args] == 0} {
        if {![info exists sfr($r)]} {
            set sfr($r) 0
        }
        return [format 0x%02X $sfr($r)]
    }
    set v [expr {[lindex $args 0] & 0xFF}]
    set sfr($r) $v
    if {$r == 0xbc} {
        set ready [expr {[sfrValue 0xbd] == 0xA2 && [sfrValue 0xbe] == 0x02 && [sfrValue 0xbf] == 0x33}]
        set addr [expr {[sfrValue 0xb9] | ([sfrValue 0xba] << 8)}]
        switch -- $v {
            3 {
                if {$ready} {
                    store eeprom $addr [sfrValue 0xbb]
                }
            }
            4 {
                set eepAddr $addr
                set sfr([expr {0xbb}]) [peek eeprom $eepAddr]
            }
            5 {
                set eepAddr [expr {($eepAddr + 1) & 0xFFFF}]
                set sfr([expr {0xbb}]) [peek eeprom $eepAddr]
            }
        }
    }
    return ""
}

proc ::fs2sim::sfrValue {r} {
    variable sfr
    set r [expr {$r}]
    if {[info exists sfr($r)]} {
        return $sfr($r)
    }
    return 0
}

# --- The console's commands --------------------------------------------------------

proc IR {args} {
    set ::fs2sim::ir [expr {[lindex $args end] & 0xFF}]
    set ::fs2sim::otpPrimed 0
    return ""
}

proc DR {args} {
    ::fs2sim::dr {*}$args
}

proc byte {reg args} {
    ::fs2sim::byte $reg {*}$args
}

proc sysnav {what args} {
    switch -- $what {
        tck {
            if {[llength $args] >= 2} {
                set ::fs2sim::tckRate [lindex $args 1]
            }
            return $::fs2sim::tckRate
        }
        default {
            error "sysnav: unknown subcommand \"$what\""
        }
    }
}

# The transcript keeps what goes to stdout; "save <file> stdout" writes it.
rename puts ::fs2sim::realPuts
proc puts {args} {
    set nonewline 0
    if {[lindex $args 0] eq "-nonewline"} {
        set nonewline 1
    }
    set rest [lrange $args $nonewline end]
    if {[llength $rest] == 1 || ([llength $rest] == 2 && [lindex $rest 0] eq "stdout")} {
        append ::fs2sim::transcript [lindex $rest end]
        if {!$nonewline} {
            append ::fs2sim::transcript "\n"
        }
    }
    ::fs2sim::realPuts {*}$args
}

proc save {path channel} {
    ::fs2sim::saveState
    if {$channel ne "stdout" || [::fs2sim::fault no-log]} {
        return
    }
    if {[::fs2sim::fault lose-data]} {
        file delete [file join [file dirname $path] VaroData.bin]
    }
    # Written as a console writes it: in pieces over time, so a reader may meet a log
    # that is still being written, its last piece ending inside a line.
    set text $::fs2sim::transcript
    set pieces $::fs2sim::logPieces
    set step [expr {max(1, ([string length $text] + $pieces - 1) / $pieces)}]
    set fp [open $path w]
    fconfigure $fp -translation binary
    for {set at 0} {$at < [string length $text]} {incr at $step} {
        if {$at > 0} {
            after $::fs2sim::logGapMs
        }
        ::fs2sim::realPuts -nonewline $fp [string range $text $at [expr {$at + $step - 1}]]
        flush $fp
    }
    close $fp
}

rename exit ::fs2sim::realExit
proc exit {args} {
    ::fs2sim::saveState
    if {[llength $args] && [string is integer -strict [lindex $args 0]]} {
        ::fs2sim::realExit [lindex $args 0]
    }
    ::fs2sim::realExit 0
}

if {![info exists ::probe]} {
    set ::probe fs2probe0
}
if {![info exists ::tck]} {
    set ::tck $::fs2sim::tckRate
}

::fs2sim::resetChip
