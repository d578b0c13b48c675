// General-purpose timer registers (offsets from a timer base of hw_memmap.h), as the register
// description names them. TAILR, TAR and TAV reset to 0xFFFFFFFF; TAR is read-only, a write to
// TAV is loaded into the counter.
//
// Offsets are PERIPH_O_REG. Fields are PERIPH_REG_FIELD as masks in place; a field wider than
// one bit also has PERIPH_REG_FIELD_S, its lowest bit; named field values are in place too.
#pragma once

// GPTM Configuration
#define TIMER_O_CFG                  0x000u
// Change this only while TAEN and TBEN are clear. The values are codes, not flags: 0 joins halves
// A and B into one counter, and 4 splits them into two independent ones. Mask and compare, because
// ANDing with TIMER_CFG_32_BIT_TIMER yields 0 for any setting.
#define TIMER_CFG                    0x00000007u
#define TIMER_CFG_S                  0
#define TIMER_CFG_32_BIT_TIMER       0x00000000u
#define TIMER_CFG_32_BIT_RTC         0x00000001u
#define TIMER_CFG_16_BIT             0x00000004u

// GPTM Timer A Mode
#define TIMER_O_TAMR                 0x004u
// When the halves are joined, this register sets the mode and TBMR is ignored. CAP is 3 and so
// contains the bits of both 1_SHOT and PERIOD; compare the masked field for equality, or capture
// mode passes for periodic.
#define TIMER_TAMR_TAMR              0x00000003u
#define TIMER_TAMR_TAMR_S            0
#define TIMER_TAMR_TAMR_1_SHOT       0x00000001u
#define TIMER_TAMR_TAMR_PERIOD       0x00000002u
#define TIMER_TAMR_TAMR_CAP          0x00000003u
// In capture mode, 0 counts edges and 1 records the time of an edge.
#define TIMER_TAMR_TACMR             0x00000004u
// Selects PWM, which also needs TACMR clear and the periodic mode: 0x08 | 0x02 = 0x0A.
#define TIMER_TAMR_TAAMS             0x00000008u
// Clear counts down from TAILR to 0, set counts up from 0 to TAILR. The direction also changes
// what the prescaler does in split mode; see TIMER_TAPR_TAPSR.
#define TIMER_TAMR_TACDIR            0x00000010u
// Lets a match with TAMATCHR raise TAMRIS. The interrupt also needs TAMIM in IMR, so setting just
// one of the two gives none.
#define TIMER_TAMR_TAMIE             0x00000020u
// With this set, an enabled timer does not start counting until it gets its trigger from the
// previous timer in the chain.
#define TIMER_TAMR_TAWOT             0x00000040u
#define TIMER_TAMR_TASNAPS           0x00000080u
// Decides when a new TAILR value takes effect in a running timer: on the next clock if clear, at
// the next timeout if set. Use the latter to change a period without cutting the current one
// short.
#define TIMER_TAMR_TAILD             0x00000100u
#define TIMER_TAMR_TAPWMIE           0x00000200u
// Does for the match registers what TAILD does for the load value: set delays the update to the
// next timeout.
#define TIMER_TAMR_TAMRSU            0x00000400u
#define TIMER_TAMR_TAPLO             0x00000800u

// GPTM Timer B Mode
#define TIMER_O_TBMR                 0x008u
// The bits sit where they do in TAMR, so a mode value built for A also fits B. CTL is different:
// there the B fields are shifted.
#define TIMER_TBMR_TBMR              0x00000003u
#define TIMER_TBMR_TBMR_S            0
#define TIMER_TBMR_TBMR_1_SHOT       0x00000001u
#define TIMER_TBMR_TBMR_PERIOD       0x00000002u
#define TIMER_TBMR_TBMR_CAP          0x00000003u
#define TIMER_TBMR_TBCMR             0x00000004u
#define TIMER_TBMR_TBAMS             0x00000008u
#define TIMER_TBMR_TBCDIR            0x00000010u
#define TIMER_TBMR_TBMIE             0x00000020u
#define TIMER_TBMR_TBWOT             0x00000040u
#define TIMER_TBMR_TBSNAPS           0x00000080u
#define TIMER_TBMR_TBILD             0x00000100u
#define TIMER_TBMR_TBPWMIE           0x00000200u
#define TIMER_TBMR_TBMRSU            0x00000400u
#define TIMER_TBMR_TBPLO             0x00000800u

// GPTM Control
#define TIMER_O_CTL                  0x00Cu
// Set this last, after mode, load and interrupt mask. With the halves joined it starts the whole
// counter, and TBEN has no effect. The B fields in this register are the A fields shifted left by
// 8: TAEN 0x1 becomes TBEN 0x100 and TAPWML 0x40 becomes TBPWML 0x4000.
#define TIMER_CTL_TAEN               0x00000001u
// Freezes the count while a debugger halts the processor, so timeouts do not pile up at a
// breakpoint.
#define TIMER_CTL_TASTALL            0x00000002u
// Code 2 (0x08) has no name; BOTH is 3, not the next number after NEG.
#define TIMER_CTL_TAEVENT            0x0000000Cu
#define TIMER_CTL_TAEVENT_S          2
#define TIMER_CTL_TAEVENT_POS        0x00000000u
#define TIMER_CTL_TAEVENT_NEG        0x00000004u
#define TIMER_CTL_TAEVENT_BOTH       0x0000000Cu
// Has no B twin, as RTC mode uses the joined counter.
#define TIMER_CTL_RTCEN              0x00000010u
#define TIMER_CTL_TAOTE              0x00000020u
#define TIMER_CTL_TAPWML             0x00000040u
#define TIMER_CTL_TBEN               0x00000100u
#define TIMER_CTL_TBSTALL            0x00000200u
#define TIMER_CTL_TBEVENT            0x00000C00u
#define TIMER_CTL_TBEVENT_S          10
#define TIMER_CTL_TBEVENT_POS        0x00000000u
#define TIMER_CTL_TBEVENT_NEG        0x00000400u
#define TIMER_CTL_TBEVENT_BOTH       0x00000C00u
#define TIMER_CTL_TBOTE              0x00002000u
#define TIMER_CTL_TBPWML             0x00004000u

// GPTM Synchronize
#define TIMER_O_SYNC                 0x010u
// Two bits per timer, the low one for half A and the high one for B, with timer n at bit 2n. Timer
// 3 starts at bit 6, so both its halves are 0xC0. ORing the values of several timers acts on them
// in one write: 0x01 | 0x04 = 0x05 takes 0A and 1A together. The register exists in timer 0 only,
// so use that base whichever timers are meant.
#define TIMER_SYNC_SYNCT0            0x00000003u
#define TIMER_SYNC_SYNCT0_S          0
#define TIMER_SYNC_SYNCT0_NONE       0x00000000u
#define TIMER_SYNC_SYNCT0_TA         0x00000001u
#define TIMER_SYNC_SYNCT0_TB         0x00000002u
#define TIMER_SYNC_SYNCT0_TATB       0x00000003u
#define TIMER_SYNC_SYNCT1            0x0000000Cu
#define TIMER_SYNC_SYNCT1_S          2
#define TIMER_SYNC_SYNCT1_NONE       0x00000000u
#define TIMER_SYNC_SYNCT1_TA         0x00000004u
#define TIMER_SYNC_SYNCT1_TB         0x00000008u
#define TIMER_SYNC_SYNCT1_TATB       0x0000000Cu
#define TIMER_SYNC_SYNCT2            0x00000030u
#define TIMER_SYNC_SYNCT2_S          4
#define TIMER_SYNC_SYNCT2_NONE       0x00000000u
#define TIMER_SYNC_SYNCT2_TA         0x00000010u
#define TIMER_SYNC_SYNCT2_TB         0x00000020u
#define TIMER_SYNC_SYNCT2_TATB       0x00000030u
#define TIMER_SYNC_SYNCT3            0x000000C0u
#define TIMER_SYNC_SYNCT3_S          6
#define TIMER_SYNC_SYNCT3_NONE       0x00000000u
#define TIMER_SYNC_SYNCT3_TA         0x00000040u
#define TIMER_SYNC_SYNCT3_TB         0x00000080u
#define TIMER_SYNC_SYNCT3_TATB       0x000000C0u
#define TIMER_SYNC_SYNCT4            0x00000300u
#define TIMER_SYNC_SYNCT4_S          8
#define TIMER_SYNC_SYNCT4_NONE       0x00000000u
#define TIMER_SYNC_SYNCT4_TA         0x00000100u
#define TIMER_SYNC_SYNCT4_TB         0x00000200u
#define TIMER_SYNC_SYNCT4_TATB       0x00000300u
#define TIMER_SYNC_SYNCT5            0x00000C00u
#define TIMER_SYNC_SYNCT5_S          10
#define TIMER_SYNC_SYNCT5_NONE       0x00000000u
#define TIMER_SYNC_SYNCT5_TA         0x00000400u
#define TIMER_SYNC_SYNCT5_TB         0x00000800u
#define TIMER_SYNC_SYNCT5_TATB       0x00000C00u
// The wide timers follow from bit 12 with the same pairing: wide timer n starts at bit 12 + 2n, so
// wide timer 2 is at bit 16.
#define TIMER_SYNC_SYNCWT0           0x00003000u
#define TIMER_SYNC_SYNCWT0_S         12
#define TIMER_SYNC_SYNCWT0_NONE      0x00000000u
#define TIMER_SYNC_SYNCWT0_TA        0x00001000u
#define TIMER_SYNC_SYNCWT0_TB        0x00002000u
#define TIMER_SYNC_SYNCWT0_TATB      0x00003000u
#define TIMER_SYNC_SYNCWT1           0x0000C000u
#define TIMER_SYNC_SYNCWT1_S         14
#define TIMER_SYNC_SYNCWT1_NONE      0x00000000u
#define TIMER_SYNC_SYNCWT1_TA        0x00004000u
#define TIMER_SYNC_SYNCWT1_TB        0x00008000u
#define TIMER_SYNC_SYNCWT1_TATB      0x0000C000u
#define TIMER_SYNC_SYNCWT2           0x00030000u
#define TIMER_SYNC_SYNCWT2_S         16
#define TIMER_SYNC_SYNCWT2_NONE      0x00000000u
#define TIMER_SYNC_SYNCWT2_TA        0x00010000u
#define TIMER_SYNC_SYNCWT2_TB        0x00020000u
#define TIMER_SYNC_SYNCWT2_TATB      0x00030000u
#define TIMER_SYNC_SYNCWT3           0x000C0000u
#define TIMER_SYNC_SYNCWT3_S         18
#define TIMER_SYNC_SYNCWT3_NONE      0x00000000u
#define TIMER_SYNC_SYNCWT3_TA        0x00040000u
#define TIMER_SYNC_SYNCWT3_TB        0x00080000u
#define TIMER_SYNC_SYNCWT3_TATB      0x000C0000u
#define TIMER_SYNC_SYNCWT4           0x00300000u
#define TIMER_SYNC_SYNCWT4_S         20
#define TIMER_SYNC_SYNCWT4_NONE      0x00000000u
#define TIMER_SYNC_SYNCWT4_TA        0x00100000u
#define TIMER_SYNC_SYNCWT4_TB        0x00200000u
#define TIMER_SYNC_SYNCWT4_TATB      0x00300000u
#define TIMER_SYNC_SYNCWT5           0x00C00000u
#define TIMER_SYNC_SYNCWT5_S         22
#define TIMER_SYNC_SYNCWT5_NONE      0x00000000u
#define TIMER_SYNC_SYNCWT5_TA        0x00400000u
#define TIMER_SYNC_SYNCWT5_TB        0x00800000u
#define TIMER_SYNC_SYNCWT5_TATB      0x00C00000u

// GPTM Interrupt Mask
#define TIMER_O_IMR                  0x018u
// A set bit lets the event reach the processor. Timeout and capture bits of B are those of A
// shifted left by 8, but the match bit is not: TAMIM is 0x10 and TBMIM is 0x800, not 0x1000. Code
// that derives B masks by shifting must treat match separately. IMR, RIS, MIS and ICR share this
// layout.
#define TIMER_IMR_TATOIM             0x00000001u
#define TIMER_IMR_CAMIM              0x00000002u
#define TIMER_IMR_CAEIM              0x00000004u
#define TIMER_IMR_RTCIM              0x00000008u
#define TIMER_IMR_TAMIM              0x00000010u
#define TIMER_IMR_TBTOIM             0x00000100u
#define TIMER_IMR_CBMIM              0x00000200u
#define TIMER_IMR_CBEIM              0x00000400u
#define TIMER_IMR_TBMIM              0x00000800u
#define TIMER_IMR_WUEIM              0x00010000u

// GPTM Raw Interrupt Status
#define TIMER_O_RIS                  0x01Cu
// Latched even when IMR masks the event, so a timeout can be polled here without an interrupt. It
// stays set until written to ICR, so clear it before waiting for the next one.
#define TIMER_RIS_TATORIS            0x00000001u
#define TIMER_RIS_CAMRIS             0x00000002u
#define TIMER_RIS_CAERIS             0x00000004u
#define TIMER_RIS_RTCRIS             0x00000008u
#define TIMER_RIS_TAMRIS             0x00000010u
#define TIMER_RIS_TBTORIS            0x00000100u
#define TIMER_RIS_CBMRIS             0x00000200u
#define TIMER_RIS_CBERIS             0x00000400u
#define TIMER_RIS_TBMRIS             0x00000800u
#define TIMER_RIS_WUERIS             0x00010000u

// GPTM Masked Interrupt Status
#define TIMER_O_MIS                  0x020u
// Equals RIS & IMR: with RIS 0x101 and IMR 0x001 this reads 0x001. A handler should test this and
// not RIS, or it may act on events that are masked and polled elsewhere.
#define TIMER_MIS_TATOMIS            0x00000001u
#define TIMER_MIS_CAMMIS             0x00000002u
#define TIMER_MIS_CAEMIS             0x00000004u
#define TIMER_MIS_RTCMIS             0x00000008u
#define TIMER_MIS_TAMMIS             0x00000010u
#define TIMER_MIS_TBTOMIS            0x00000100u
#define TIMER_MIS_CBMMIS             0x00000200u
#define TIMER_MIS_CBEMIS             0x00000400u
#define TIMER_MIS_TBMMIS             0x00000800u
#define TIMER_MIS_WUEMIS             0x00010000u

// GPTM Interrupt Clear
#define TIMER_O_ICR                  0x024u
// Write 1 to clear, using only the bits just handled, so that an event arriving meanwhile is kept.
// Clear early in the handler: the write takes a few cycles to reach the timer, and returning too
// soon can enter the handler again.
#define TIMER_ICR_TATOCINT           0x00000001u
#define TIMER_ICR_CAMCINT            0x00000002u
#define TIMER_ICR_CAECINT            0x00000004u
#define TIMER_ICR_RTCCINT            0x00000008u
#define TIMER_ICR_TAMCINT            0x00000010u
#define TIMER_ICR_TBTOCINT           0x00000100u
#define TIMER_ICR_CBMCINT            0x00000200u
#define TIMER_ICR_CBECINT            0x00000400u
#define TIMER_ICR_TBMCINT            0x00000800u
#define TIMER_ICR_WUECINT            0x00010000u

// GPTM Timer A Interval Load
#define TIMER_O_TAILR                0x028u

// GPTM Timer B Interval Load
#define TIMER_O_TBILR                0x02Cu

// GPTM Timer A Match
#define TIMER_O_TAMATCHR             0x030u

// GPTM Timer B Match
#define TIMER_O_TBMATCHR             0x034u

// GPTM Timer A Prescale
#define TIMER_O_TAPR                 0x038u
// In split mode, counting down, the clock is divided by this value plus one. At 16 MHz a prescale
// of 249 and a load of 63999 give 250 * 64000 = 16000000 clocks, one second. When counting up it
// extends the counter at the top instead. The joined counter does not use it.
#define TIMER_TAPR_TAPSR             0x000000FFu
#define TIMER_TAPR_TAPSR_S           0
// The upper byte counts only in wide timers; the 16-bit halves have an 8-bit prescaler, hence a
// 24-bit range.
#define TIMER_TAPR_TAPSRH            0x0000FF00u
#define TIMER_TAPR_TAPSRH_S          8

// GPTM Timer B Prescale
#define TIMER_O_TBPR                 0x03Cu
#define TIMER_TBPR_TBPSR             0x000000FFu
#define TIMER_TBPR_TBPSR_S           0
#define TIMER_TBPR_TBPSRH            0x0000FF00u
#define TIMER_TBPR_TBPSRH_S          8

// GPTM TimerA Prescale Match
#define TIMER_O_TAPMR                0x040u
// Extends the match value when the prescaler extends the counter: to match at 0x012345, put 0x01
// here and 0x2345 in TAMATCHR.
#define TIMER_TAPMR_TAPSMR           0x000000FFu
#define TIMER_TAPMR_TAPSMR_S         0
#define TIMER_TAPMR_TAPSMRH          0x0000FF00u
#define TIMER_TAPMR_TAPSMRH_S        8

// GPTM TimerB Prescale Match
#define TIMER_O_TBPMR                0x044u
#define TIMER_TBPMR_TBPSMR           0x000000FFu
#define TIMER_TBPMR_TBPSMR_S         0
#define TIMER_TBPMR_TBPSMRH          0x0000FF00u
#define TIMER_TBPMR_TBPSMRH_S        8

// GPTM Timer A
#define TIMER_O_TAR                  0x048u

// GPTM Timer B
#define TIMER_O_TBR                  0x04Cu

// GPTM Timer A Value
#define TIMER_O_TAV                  0x050u

// GPTM Timer B Value
#define TIMER_O_TBV                  0x054u

// GPTM RTC Predivide
#define TIMER_O_RTCPD                0x058u
// Used in RTC mode, where it divides the 32.768 kHz input down to the one-second count.
#define TIMER_RTCPD_RTCPD            0x0000FFFFu
#define TIMER_RTCPD_RTCPD_S          0

// GPTM Timer A Prescale Snapshot
#define TIMER_O_TAPS                 0x05Cu
// One 16-bit field, where TAPR splits the same width into TAPSR and TAPSRH.
#define TIMER_TAPS_PSS               0x0000FFFFu
#define TIMER_TAPS_PSS_S             0

// GPTM Timer B Prescale Snapshot
#define TIMER_O_TBPS                 0x060u
#define TIMER_TBPS_PSS               0x0000FFFFu
#define TIMER_TBPS_PSS_S             0

// GPTM Timer A Prescale Value
#define TIMER_O_TAPV                 0x064u
// Goes with TAV as the prescaler part of the running count. The two are separate reads, so the
// count can move on between them.
#define TIMER_TAPV_PSV               0x0000FFFFu
#define TIMER_TAPV_PSV_S             0

// GPTM Timer B Prescale Value
#define TIMER_O_TBPV                 0x068u
#define TIMER_TBPV_PSV               0x0000FFFFu
#define TIMER_TBPV_PSV_S             0

// GPTM Peripheral Properties
#define TIMER_O_PP                   0xFC0u
// Tells the two kinds of block apart: SIZE_16 has 16-bit halves that join to 32 bits, SIZE_32 has
// 32-bit halves that join to 64. SIZE_16 is zero, so compare the masked field for equality.
#define TIMER_PP_SIZE                0x0000000Fu
#define TIMER_PP_SIZE_S              0
#define TIMER_PP_SIZE_16             0x00000000u
#define TIMER_PP_SIZE_32             0x00000001u
