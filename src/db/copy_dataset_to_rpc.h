#ifndef VORN_DB_COPY_DATASET_TO_RPC_H_
#define VORN_DB_COPY_DATASET_TO_RPC_H_

#include "db/db_dataset.h"
#include "protocol/value/dataset.h"

namespace vorn {

// Copies the rows of an open query into a dataset value, from its first row
// to its end (the source is left there). With `RebuildFields` the target is
// emptied and its field definitions are taken from the source's fields; with
// `DataFieldsOnly` only fields holding stored data are defined and copied.
// Blobs become byte streams, text becomes text values, binary strings string
// values, NUMERIC/DECIMAL currency, dates date-times, everything else the
// value model's assignment from the field's variant. Throws ERpcDB "Unknown
// or unsupported Field Type" for a field type outside the enumeration;
// database errors pass unchanged (the target keeps what was copied).
// A fresh target filled from a Firebird query without blobs gets its rows
// written as code on a helper thread while this thread fetches the next
// ones; the target is complete, and no longer touched, when this returns.
void CopyDataSetToRpc(db::TDbDataSet& Source, TRpcDataSet& Target, bool RebuildFields,
                      bool DataFieldsOnly);

}  // namespace vorn

#endif  // VORN_DB_COPY_DATASET_TO_RPC_H_
