#ifndef VORN_PROTOCOL_VALUE_RPC_INFO_H_
#define VORN_PROTOCOL_VALUE_RPC_INFO_H_

// The whole value model in one include.

#include "protocol/value/array.h"
#include "protocol/value/code_buffer.h"
#include "protocol/value/code_reader.h"
#include "protocol/value/dataset.h"
#include "protocol/value/dataset_changes.h"
#include "protocol/value/field_names.h"
#include "protocol/value/memory_stream.h"
#include "protocol/value/record.h"
#include "protocol/value/scalar_values.h"
#include "protocol/value/value_holder.h"
#include "protocol/value/value_object.h"
#include "protocol/value/value_types.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/value/variant.h"

#endif  // VORN_PROTOCOL_VALUE_RPC_INFO_H_
