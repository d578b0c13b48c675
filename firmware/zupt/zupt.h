// INS control: the navigation subsystem's entry points for the main loop.
//
// Calling order: startInitializeINS() once after the stream starts; initializeINS() for every
// decoded packet until it returns non-zero; runZuptUpdate() for every packet after that. Each
// call consumes the sample in accelerations_in / angular_rates_in as one step of length dt.
#pragma once

#include <stdint.h>

#include "nav_eq.h"

extern int zPktCnt;  // navigation steps since the main loop last cleared it

void startInitializeINS(void);
unsigned char initializeINS(void);
void runZuptUpdate(void);
void stop_initial_alignment(void);
void reset_zupt_aided_ins(uint8_t **no_arg);
void enableOutput(uint8_t item);
void position_plus_zupt(uint8_t output_divider);
void toggle_inertial_output(uint8_t output_divider);
void output_navigational_states(uint8_t output_divider);

#if defined(VOREL_HOST)
// Host builds only: zPktCnt back to 0 and the filter module to its start-up state.
void ins_reset_for_test(void);
#endif
