/* The reference for the letter batch: the same system calls per file (open, fstat, one
 * write per line, close) with no work between them. */
#include "reference_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Writes a batch of numbered mail message files, each made of headers, an empty line and a body.
   reference_write_batch opens and checks each file, then sends its lines through write_line, with
   write_text first joining a header's prefix and value. write_line ends each line with CRLF and
   puts a CR before each inner LF, so the three bytes a, LF, b go out as six. */
static void write_line(int fd, const char* text, size_t length) {
    char buffer[8192];
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            buffer[n++] = '\r';
        }
        buffer[n++] = text[i];
    }
    buffer[n++] = '\r';
    buffer[n++] = '\n';
    if (write(fd, buffer, n) != (ssize_t)n) {
        perror("write");
    }
}

static void write_text(int fd, const char* prefix, const char* value) {
    char line[8192];
    const int n = snprintf(line, sizeof line, "%s%s", prefix, value);
    write_line(fd, line, (size_t)n);
}

/* Returns -1 at the first file that fails to open, check, truncate or close; files finished before
   it stay on disk. */
int reference_write_batch(const char* folder, const char* sender, const char* subject,
                          const char* const* recipients, int count, const char* const* body,
                          int bodyLines) {
    char path[4096];
    for (int i = 0; i < count; ++i) {
        snprintf(path, sizeof path, "%s/MailMsg_%d.msg", folder, i);
        const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        /* O_EXCL succeeds only for a new file, so `created` tells it from one already there. */
        int fd = open(path, flags | O_CREAT | O_EXCL, 0666);
        const int created = fd >= 0;
        if (!created) {
            fd = open(path, flags | O_CREAT, 0666);
        }
        if (fd < 0) {
            return -1;
        }
        struct stat info;
        /* An existing file with no write bit set is refused even where the open succeeded, as it
           can for root. */
        if (fstat(fd, &info) != 0 || (!created && (info.st_mode & 0222) == 0)) {
            close(fd);
            return -1;
        }
        if (S_ISREG(info.st_mode) && info.st_size > 0 && ftruncate(fd, 0) != 0) {
            close(fd);
            return -1;
        }
        write_text(fd, "From: ", sender);
        write_text(fd, "Reply-To: ", sender);
        write_text(fd, "To: ", recipients[i]);
        write_text(fd, "Subject: ", subject);
        write_line(fd, "MIME-Version: 1.0", 17);
        write_line(fd, "Content-Type: text/plain; charset=Windows-1251", 46);
        write_line(fd, "Content-Transfer-Encoding: 8bit", 31);
        /* Zero length sends a bare CRLF, which ends the headers. */
        write_line(fd, "", 0);
        for (int j = 0; j < bodyLines; ++j) {
            write_line(fd, body[j], strlen(body[j]));
        }
        write_line(fd, "", 0);
        write_line(fd, "", 0);
        if (close(fd) != 0) {
            return -1;
        }
    }
    return 0;
}
