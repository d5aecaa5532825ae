;;; bench.el --- What the module costs, as Emacs sees it  -*- lexical-binding: t -*-

;;; Commentary:

;; `scripts/bench' runs this in a fresh Emacs.  Times are taken in milliseconds.

;;; Code:

(require 'support)

(defconst bench-rounds 10 "How many times each source of the corpus is rendered.")
(defconst bench-rest 0.03 "Seconds between paced requests.")
(defconst bench-stages 10 "A long run has this many stages.")
(defconst bench-stage-length 240 "The renders in each stage.")

(defvar bench-submit-times nil)
(defvar bench-poll-times nil)

(defmacro bench-time (&rest body)
  `(let ((start (current-time)))
     ,@body
     (* 1000 (float-time (time-since start)))))

(defun bench-percentile (percent times)
  (nth (1- (ceiling (* percent (length times)) 100)) (sort (copy-sequence times) #'<)))

(defun bench-submit (id kind source)
  (push (bench-time (ozun-md--native-submit id kind source "" 60000)) bench-submit-times))

(defun bench-poll ()
  (let (result)
    (push (bench-time (setq result (ozun-md--native-poll))) bench-poll-times)
    result))

(defun bench-render (kind source)
  "The time from submitting SOURCE to holding its picture."
  (let* (result
         (time (bench-time (bench-submit 1 kind source)
                           (test-await-wake-up)
                           (setq result (bench-poll)))))
    (unless (string-prefix-p "{\"ok\":true" (cadr result))
      (error "Could not render %s: %s" source result))
    time))

(defun bench-renders (kind sources rounds rest)
  "The times of ROUNDS renders of each of SOURCES, REST seconds apart."
  (garbage-collect)
  (cl-loop repeat rounds
           nconc (cl-loop for source in sources
                          do (sleep-for rest)
                          collect (bench-render kind source))))

(defun bench-call-while-busy ()
  "Submit and poll while the worker is in the middle of a long render."
  (ozun-md--native-submit 1 "math" test-endless-formula "" 60000)
  (dotimes (_ 120)
    (sleep-for 0.005)
    (bench-submit 1 "mermaid" test-diagram)
    (bench-poll))
  (ozun-md--native-shutdown))

(defun bench-flowchart (edges)
  "A binary tree with that many EDGES."
  (cl-loop for node from 1 to edges
           concat (format "n%d --> n%d\n" (/ (1- node) 2) node) into lines
           finally return (concat "flowchart TD\n" lines)))

(defun bench-row (label &rest figures)
  (princ (format "%-42s%s\n" label
                 (mapconcat (lambda (figure) (format (if (stringp figure) "%9s" "%9.1f") figure))
                            figures ""))))

(defun bench-spread (label times percent)
  (bench-row label (bench-percentile 50 times) (bench-percentile percent times)))

(defun bench-calls (situation)
  "Report the calls timed since the last report."
  (cl-flet ((microseconds (times) (mapcar (lambda (time) (* 1000 time)) times)))
    (bench-spread (concat "submit, " situation) (microseconds bench-submit-times) 99)
    (bench-spread (concat "poll, " situation) (microseconds bench-poll-times) 99))
  (setq bench-submit-times nil
        bench-poll-times nil))

(defun bench-long-run (name kind source)
  "Report the first and the last stage of a run in a new worker.
SOURCE is a function from the number of a render to its source."
  (ozun-md--native-shutdown)
  (test-attach)
  (let (medians sizes)
    (dotimes (stage bench-stages)
      (let ((sources (cl-loop repeat bench-stage-length
                              for number from (* stage bench-stage-length)
                              collect (funcall source number))))
        (push (bench-percentile 50 (bench-renders kind sources 1 0)) medians)
        (push (test-resident-mib) sizes)))
    (bench-row (concat name ", median (ms)") (car (last medians)) (car medians))
    (bench-row (concat name ", Emacs (MiB)") (car (last sizes)) (car sizes))))

(defun bench ()
  (test-attach)
  (let ((corpus `(("diagram" "mermaid" ,(mapcar #'cdr (test-diagrams)))
                  ("formula" "math" ,(test-formulas))))
        (resident (test-resident-mib)))
    (bench-row "First diagram, with start-up (ms)" (bench-render "mermaid" test-diagram))
    (bench-row "First formula, with MathJax's load (ms)" (bench-render "math" "E = mc^2"))
    (pcase-dolist (`(,_ ,kind ,sources) corpus) (bench-renders kind sources 1 0))
    (bench-row "Memory added, all kinds rendered (MiB)" (- (test-resident-mib) resident))

    ;; From here on, Emacs's own collector runs only between measurements.
    (setq gc-cons-threshold most-positive-fixnum)
    (princ "\n")
    (bench-row "From submit to poll (ms)" "median" "95th")
    (pcase-dolist (`(,name ,kind ,sources) corpus)
      (bench-spread (concat name ", paced") (bench-renders kind sources bench-rounds bench-rest) 95)
      (bench-spread (concat name ", back to back") (bench-renders kind sources bench-rounds 0) 95))
    (let (bench-submit-times bench-poll-times)
      (dolist (edges '(10 100 1000))
        (bench-spread (format "flowchart of %d edges, paced" edges)
                      (bench-renders "mermaid" (list (bench-flowchart edges)) 20 bench-rest) 95)))

    (princ "\n")
    (bench-row "On Emacs's thread (microseconds)" "median" "99th")
    (bench-calls "over the corpus")
    (bench-call-while-busy)
    (bench-calls "during a long render")

    (princ "\n")
    (bench-row (format "Over %d renders, no two alike" (* bench-stages bench-stage-length))
               "early" "late")
    (let ((formulas (test-formulas)))
      (bench-long-run "formulas with \\text" "math"
                      (lambda (number)
                        (format "%s \\text{ (%d)}"
                                (nth (% number (length formulas)) formulas) number))))
    (bench-long-run "labels in new sizes" "mermaid"
                    (lambda (number) (test-flowchart-in-sizes number 1)))))

;;; bench.el ends here
