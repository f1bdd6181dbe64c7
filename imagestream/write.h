// What the rest of the library needs from the writer.
#pragma once

// Hands every row that the writer still holds to its stream, without
// reporting, and forgets the streams; false when a stream refused them.
bool imagestream_finish_written();
