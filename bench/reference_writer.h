#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Writes `count` message files into `folder`; 0 on success. */
int reference_write_batch(const char* folder, const char* sender, const char* subject,
                          const char* const* recipients, int count, const char* const* body,
                          int bodyLines);

#ifdef __cplusplus
}
#endif
