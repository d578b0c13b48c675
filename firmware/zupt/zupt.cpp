// INS control: start an alignment, feed it samples until it completes, then one navigation step
// per sample. The filter itself is in nav_eq.

#include "zupt/zupt.h"

#include "uartstdio.h"

int zPktCnt = 0;

void startInitializeINS(void) { initialize_flag = true; }

// With an alignment pending, the sample goes into the detector ring (so the ring is full when
// navigation starts) and into the alignment mean. The completing call, and any call made while no
// alignment is pending, reports completion.
unsigned char initializeINS(void) {
    if (initialize_flag) {
        update_imu_data_buffers();
        if (initialize_navigation_algorithm() == 0) {
            return 0;
        }
    }
    UARTprintf("init Done!!\n");
    return 1;
}

// One navigation step: delayed sample out of the ring, strapdown, covariance prediction, detector,
// and the zero-velocity correction when the window is still.
void runZuptUpdate(void) {
    navigation_step();
    zPktCnt++;
}

void stop_initial_alignment(void) { runZuptUpdate(); }

// Re-aligns on the sample held at the call (repeated until the alignment completes; no new samples
// are waited for), then takes one navigation step.
void reset_zupt_aided_ins(uint8_t **no_arg) {
    (void)no_arg;
    initialize_flag = true;
    while (initialize_flag) {
        update_imu_data_buffers();
        initialize_navigation_algorithm();
    }
    stop_initial_alignment();
}

// Output selection has no effect in this system.
void enableOutput(uint8_t item) { (void)item; }

void position_plus_zupt(uint8_t output_divider) {
    (void)output_divider;
    enableOutput(0x11);
    enableOutput(0x14);
}

void toggle_inertial_output(uint8_t output_divider) {
    (void)output_divider;
    enableOutput(2);
    enableOutput(1);
}

void output_navigational_states(uint8_t output_divider) {
    (void)output_divider;
    enableOutput(0x11);
    enableOutput(0x12);
    enableOutput(0x13);
}

#if defined(VOREL_HOST)
void ins_reset_for_test(void) {
    zPktCnt = 0;
    nav_reset_for_test();
}
#endif
