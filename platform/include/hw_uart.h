// UART registers (offsets from a UART base of hw_memmap.h), as the register description names
// them. Reset values that matter (not in the register file): FR 0x90 (both FIFOs empty), CTL 0x300
// (TXE and RXE set, UARTEN clear), IFLS 0x12 (half-full both ways), LCRH 0 (FIFOs off).
//
// Offsets are PERIPH_O_REG. Fields are PERIPH_REG_FIELD as masks in place; a field wider than
// one bit also has PERIPH_REG_FIELD_S, its lowest bit; named field values are in place too.
#pragma once

// UART Data
#define UART_O_DR                    0x000u
#define UART_DR_DATA                 0x000000FFu
#define UART_DR_DATA_S               0
#define UART_DR_FE                   0x00000100u
#define UART_DR_PE                   0x00000200u
#define UART_DR_BE                   0x00000400u
#define UART_DR_OE                   0x00000800u

// UART Receive Status/Error Clear
#define UART_O_RSR                   0x004u
#define UART_RSR_FE                  0x00000001u
#define UART_RSR_PE                  0x00000002u
#define UART_RSR_BE                  0x00000004u
#define UART_RSR_OE                  0x00000008u

// UART Receive Status/Error Clear
#define UART_O_ECR                   0x004u
#define UART_ECR_DATA                0x000000FFu
#define UART_ECR_DATA_S              0

// UART Flag
#define UART_O_FR                    0x018u
#define UART_FR_CTS                  0x00000001u
#define UART_FR_BUSY                 0x00000008u
#define UART_FR_RXFE                 0x00000010u
#define UART_FR_TXFF                 0x00000020u
#define UART_FR_RXFF                 0x00000040u
#define UART_FR_TXFE                 0x00000080u

// UART IrDA Low-Power Register
#define UART_O_ILPR                  0x020u
#define UART_ILPR_ILPDVSR            0x000000FFu
#define UART_ILPR_ILPDVSR_S          0

// UART Integer Baud-Rate Divisor
#define UART_O_IBRD                  0x024u
#define UART_IBRD_DIVINT             0x0000FFFFu
#define UART_IBRD_DIVINT_S           0

// UART Fractional Baud-Rate Divisor
#define UART_O_FBRD                  0x028u
#define UART_FBRD_DIVFRAC            0x0000003Fu
#define UART_FBRD_DIVFRAC_S          0

// UART Line Control
#define UART_O_LCRH                  0x02Cu
#define UART_LCRH_BRK                0x00000001u
#define UART_LCRH_PEN                0x00000002u
#define UART_LCRH_EPS                0x00000004u
#define UART_LCRH_STP2               0x00000008u
#define UART_LCRH_FEN                0x00000010u
#define UART_LCRH_WLEN               0x00000060u
#define UART_LCRH_WLEN_S             5
#define UART_LCRH_WLEN_5             0x00000000u
#define UART_LCRH_WLEN_6             0x00000020u
#define UART_LCRH_WLEN_7             0x00000040u
#define UART_LCRH_WLEN_8             0x00000060u
#define UART_LCRH_SPS                0x00000080u

// UART Control
#define UART_O_CTL                   0x030u
#define UART_CTL_UARTEN              0x00000001u
#define UART_CTL_SIREN               0x00000002u
#define UART_CTL_SIRLP               0x00000004u
#define UART_CTL_SMART               0x00000008u
#define UART_CTL_EOT                 0x00000010u
#define UART_CTL_HSE                 0x00000020u
#define UART_CTL_LBE                 0x00000080u
#define UART_CTL_TXE                 0x00000100u
#define UART_CTL_RXE                 0x00000200u
#define UART_CTL_RTS                 0x00000800u
#define UART_CTL_RTSEN               0x00004000u
#define UART_CTL_CTSEN               0x00008000u

// UART Interrupt FIFO Level Select
#define UART_O_IFLS                  0x034u
#define UART_IFLS_TX                 0x00000007u
#define UART_IFLS_TX_S               0
#define UART_IFLS_TX1_8              0x00000000u
#define UART_IFLS_TX2_8              0x00000001u
#define UART_IFLS_TX4_8              0x00000002u
#define UART_IFLS_TX6_8              0x00000003u
#define UART_IFLS_TX7_8              0x00000004u
#define UART_IFLS_RX                 0x00000038u
#define UART_IFLS_RX_S               3
#define UART_IFLS_RX1_8              0x00000000u
#define UART_IFLS_RX2_8              0x00000008u
#define UART_IFLS_RX4_8              0x00000010u
#define UART_IFLS_RX6_8              0x00000018u
#define UART_IFLS_RX7_8              0x00000020u

// UART Interrupt Mask
#define UART_O_IM                    0x038u
#define UART_IM_CTSMIM               0x00000002u
#define UART_IM_RXIM                 0x00000010u
#define UART_IM_TXIM                 0x00000020u
#define UART_IM_RTIM                 0x00000040u
#define UART_IM_FEIM                 0x00000080u
#define UART_IM_PEIM                 0x00000100u
#define UART_IM_BEIM                 0x00000200u
#define UART_IM_OEIM                 0x00000400u
#define UART_IM_9BITIM               0x00001000u

// UART Raw Interrupt Status
#define UART_O_RIS                   0x03Cu
#define UART_RIS_CTSRIS              0x00000002u
#define UART_RIS_RXRIS               0x00000010u
#define UART_RIS_TXRIS               0x00000020u
#define UART_RIS_RTRIS               0x00000040u
#define UART_RIS_FERIS               0x00000080u
#define UART_RIS_PERIS               0x00000100u
#define UART_RIS_BERIS               0x00000200u
#define UART_RIS_OERIS               0x00000400u
#define UART_RIS_9BITRIS             0x00001000u

// UART Masked Interrupt Status
#define UART_O_MIS                   0x040u
#define UART_MIS_CTSMIS              0x00000002u
#define UART_MIS_RXMIS               0x00000010u
#define UART_MIS_TXMIS               0x00000020u
#define UART_MIS_RTMIS               0x00000040u
#define UART_MIS_FEMIS               0x00000080u
#define UART_MIS_PEMIS               0x00000100u
#define UART_MIS_BEMIS               0x00000200u
#define UART_MIS_OEMIS               0x00000400u
#define UART_MIS_9BITMIS             0x00001000u

// UART Interrupt Clear
#define UART_O_ICR                   0x044u
#define UART_ICR_CTSMIC              0x00000002u
#define UART_ICR_RXIC                0x00000010u
#define UART_ICR_TXIC                0x00000020u
#define UART_ICR_RTIC                0x00000040u
#define UART_ICR_FEIC                0x00000080u
#define UART_ICR_PEIC                0x00000100u
#define UART_ICR_BEIC                0x00000200u
#define UART_ICR_OEIC                0x00000400u
#define UART_ICR_9BITIC              0x00001000u

// UART DMA Control
#define UART_O_DMACTL                0x048u
#define UART_DMACTL_RXDMAE           0x00000001u
#define UART_DMACTL_TXDMAE           0x00000002u
#define UART_DMACTL_DMAERR           0x00000004u

// UART 9-Bit Self Address
#define UART_O_9BITADDR              0x0A4u
#define UART_9BITADDR_ADDR           0x000000FFu
#define UART_9BITADDR_ADDR_S         0
#define UART_9BITADDR_9BITEN         0x00008000u

// UART 9-Bit Self Address Mask
#define UART_O_9BITAMASK             0x0A8u
#define UART_9BITAMASK_MASK          0x000000FFu
#define UART_9BITAMASK_MASK_S        0

// UART Peripheral Properties
#define UART_O_PP                    0xFC0u
#define UART_PP_SC                   0x00000001u
#define UART_PP_NB                   0x00000002u

// UART Clock Configuration
#define UART_O_CC                    0xFC8u
#define UART_CC_CS                   0x0000000Fu
#define UART_CC_CS_S                 0
#define UART_CC_CS_SYSCLK            0x00000000u
#define UART_CC_CS_PIOSC             0x00000005u
