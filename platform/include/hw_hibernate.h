// Hibernation module registers (offsets from HIB_BASE), as the register description names them.
// HIB_CTL_WRC reads 1 when the module can take a write; a write while it reads 0 is ignored.
//
// Offsets are PERIPH_O_REG. Fields are PERIPH_REG_FIELD as masks in place; a field wider than
// one bit also has PERIPH_REG_FIELD_S, its lowest bit; named field values are in place too.
#pragma once

// Hibernation RTC Counter
#define HIB_O_RTCC                   0x000u
#define HIB_RTCC                     0xFFFFFFFFu

// Hibernation RTC Match 0
#define HIB_O_RTCM0                  0x004u
#define HIB_RTCM0                    0xFFFFFFFFu

// Hibernation RTC Load
#define HIB_O_RTCLD                  0x00Cu
#define HIB_RTCLD                    0xFFFFFFFFu

// Hibernation Control
#define HIB_O_CTL                    0x010u
#define HIB_CTL_RTCEN                0x00000001u
#define HIB_CTL_HIBREQ               0x00000002u
#define HIB_CTL_RTCWEN               0x00000008u
#define HIB_CTL_PINWEN               0x00000010u
#define HIB_CTL_CLK32EN              0x00000040u
#define HIB_CTL_VABORT               0x00000080u
#define HIB_CTL_VDD3ON               0x00000100u
#define HIB_CTL_BATWKEN              0x00000200u
#define HIB_CTL_BATCHK               0x00000400u
#define HIB_CTL_VBATSEL              0x00006000u
#define HIB_CTL_VBATSEL_S            13
#define HIB_CTL_VBATSEL_1_9V         0x00000000u
#define HIB_CTL_VBATSEL_2_1V         0x00002000u
#define HIB_CTL_VBATSEL_2_3V         0x00004000u
#define HIB_CTL_VBATSEL_2_5V         0x00006000u
#define HIB_CTL_OSCBYP               0x00010000u
#define HIB_CTL_OSCDRV               0x00020000u
#define HIB_CTL_WRC                  0x80000000u

// Hibernation Interrupt Mask
#define HIB_O_IM                     0x014u
#define HIB_IM_RTCALT0               0x00000001u
#define HIB_IM_LOWBAT                0x00000004u
#define HIB_IM_EXTW                  0x00000008u
#define HIB_IM_WC                    0x00000010u

// Hibernation Raw Interrupt Status
#define HIB_O_RIS                    0x018u
#define HIB_RIS_RTCALT0              0x00000001u
#define HIB_RIS_LOWBAT               0x00000004u
#define HIB_RIS_EXTW                 0x00000008u
#define HIB_RIS_WC                   0x00000010u

// Hibernation Masked Interrupt Status
#define HIB_O_MIS                    0x01Cu
#define HIB_MIS_RTCALT0              0x00000001u
#define HIB_MIS_LOWBAT               0x00000004u
#define HIB_MIS_EXTW                 0x00000008u
#define HIB_MIS_WC                   0x00000010u

// Hibernation Interrupt Clear
#define HIB_O_IC                     0x020u
#define HIB_IC_RTCALT0               0x00000001u
#define HIB_IC_LOWBAT                0x00000004u
#define HIB_IC_EXTW                  0x00000008u
#define HIB_IC_WC                    0x00000010u

// Hibernation RTC Trim
#define HIB_O_RTCT                   0x024u
#define HIB_RTCT_TRIM                0x0000FFFFu
#define HIB_RTCT_TRIM_S              0

// Hibernation RTC Sub Seconds
#define HIB_O_RTCSS                  0x028u
#define HIB_RTCSS_RTCSSC             0x00007FFFu
#define HIB_RTCSS_RTCSSC_S           0
#define HIB_RTCSS_RTCSSM             0x7FFF0000u
#define HIB_RTCSS_RTCSSM_S           16

// Hibernation Data
#define HIB_O_DATA                   0x030u
#define HIB_DATA_RTD                 0xFFFFFFFFu
