# Outside libraries of the video writer (filled in by the video work).
