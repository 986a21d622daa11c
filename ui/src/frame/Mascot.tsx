import { useEffect, useRef, useState } from "react";

import { Avatar, activityForTool, type AvatarActivity } from "../mascot";
import type { Task } from "../request";
import type { AvatarState } from "./frame_types";

// The mascot of the smaller workspace views: 34 pixels beside a chat answer (with the request's activity), 150 in
// a result view (with the activity, a talk pulse per streamed piece and a celebration when the result arrives).
export function Mascot({ state, size, task, paused = false }: { state: AvatarState; size: "small" | "large"; task: Task | null; paused?: boolean }) {
  const activity = requestActivity(task);
  const celebrate = useResultCelebration(task);
  return size === "small" ? (
    <Avatar state={state} size={34} interactive={false} activity={activity} />
  ) : (
    <Avatar
      state={state}
      size={150}
      className="tavik-result-mascot"
      followPointer
      paused={paused}
      activity={activity}
      talkPulse={task?.talkPulses ?? 0}
      celebrate={celebrate}
    />
  );
}

/** The activity of the running request's last tool; none when no request runs. */
export function requestActivity(task: Pick<Task, "status" | "activityTool"> | null): AvatarActivity | null {
  return task?.status === "running" ? activityForTool(task.activityTool) : null;
}

/** Counts the results delivered while the view looked on: a request of the view that went from running to done with a result. */
export function useResultCelebration(task: Pick<Task, "id" | "status" | "documentId" | "file"> | null): number {
  const [count, setCount] = useState(0);
  const seen = useRef<{ id: string; status: string } | null>(null);
  const delivered = task !== null && task.status === "done" && (task.documentId !== undefined || task.file !== undefined);
  useEffect(() => {
    const before = seen.current;
    seen.current = task ? { id: task.id, status: task.status } : null;
    if (delivered && before?.id === task?.id && before?.status === "running") setCount((value) => value + 1);
  }, [task?.id, task?.status, delivered]);
  return count;
}
