// What the rest of the library needs from the writer.
#pragma once

// Hands every row that the writer still holds to its stream, without
// reporting; false when a stream refused them.
bool imagestream_flush_written();
