// GPIO port registers (offsets from a port base of hw_memmap.h), as the register description
// names them. The data register is a 256-word window: address bits 9:2 of an access select the
// pins it touches, so base + (pins << 2) reads or writes exactly `pins` (GPIO_O_DATA is the
// all-pins address 0x3FC).
//
// Offsets are PERIPH_O_REG. Fields are PERIPH_REG_FIELD as masks in place; a field wider than
// one bit also has PERIPH_REG_FIELD_S, its lowest bit; named field values are in place too.
#pragma once

// GPIO Data
#define GPIO_O_DATA                  0x3FCu

// GPIO Direction
#define GPIO_O_DIR                   0x400u

// GPIO Interrupt Sense
#define GPIO_O_IS                    0x404u

// GPIO Interrupt Both Edges
#define GPIO_O_IBE                   0x408u

// GPIO Interrupt Event
#define GPIO_O_IEV                   0x40Cu

// GPIO Interrupt Mask
#define GPIO_O_IM                    0x410u
#define GPIO_IM_GPIO                 0x000000FFu
#define GPIO_IM_GPIO_S               0

// GPIO Raw Interrupt Status
#define GPIO_O_RIS                   0x414u
#define GPIO_RIS_GPIO                0x000000FFu
#define GPIO_RIS_GPIO_S              0

// GPIO Masked Interrupt Status
#define GPIO_O_MIS                   0x418u
#define GPIO_MIS_GPIO                0x000000FFu
#define GPIO_MIS_GPIO_S              0

// GPIO Interrupt Clear
#define GPIO_O_ICR                   0x41Cu
#define GPIO_ICR_GPIO                0x000000FFu
#define GPIO_ICR_GPIO_S              0

// GPIO Alternate Function Select
#define GPIO_O_AFSEL                 0x420u

// GPIO 2-mA Drive Select
#define GPIO_O_DR2R                  0x500u

// GPIO 4-mA Drive Select
#define GPIO_O_DR4R                  0x504u

// GPIO 8-mA Drive Select
#define GPIO_O_DR8R                  0x508u

// GPIO Open Drain Select
#define GPIO_O_ODR                   0x50Cu

// GPIO Pull-Up Select
#define GPIO_O_PUR                   0x510u

// GPIO Pull-Down Select
#define GPIO_O_PDR                   0x514u

// GPIO Slew Rate Control Select
#define GPIO_O_SLR                   0x518u

// GPIO Digital Enable
#define GPIO_O_DEN                   0x51Cu

// GPIO Lock
#define GPIO_O_LOCK                  0x520u
#define GPIO_LOCK                    0xFFFFFFFFu
#define GPIO_LOCK_UNLOCKED           0x00000000u
#define GPIO_LOCK_LOCKED             0x00000001u
#define GPIO_LOCK_KEY                0x4C4F434Bu

// GPIO Commit
#define GPIO_O_CR                    0x524u

// GPIO Analog Mode Select
#define GPIO_O_AMSEL                 0x528u

// GPIO Port Control
#define GPIO_O_PCTL                  0x52Cu

// GPIO ADC Control
#define GPIO_O_ADCCTL                0x530u

// GPIO DMA Control
#define GPIO_O_DMACTL                0x534u
