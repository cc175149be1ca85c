import os
import sys

if len(sys.argv) > 1 and sys.argv[1] in ("curves", "drive1"):
    # long studies run beside other work: one core, whatever the libraries would take
    for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "NUMBA_NUM_THREADS"):
        os.environ.setdefault(var, "1")

from .build import main  # noqa: E402

sys.exit(main())
